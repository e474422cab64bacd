// Inflection forms in both languages: the place of a form in the fixed order of word forms and its
// name in the other language, from two tables built into the program, one per entry language
// ("eng", "jpn"); other languages have none.
//
// Thread-safety: the tables are built once on first use, from any thread, and never change.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zari::models::form {

// The sequence of every form that is not in its language's table: after all listed forms.
inline constexpr std::int32_t kUnlistedFormSequence = 1'000'000;

struct FormRow {
  std::string_view form;
  std::int32_t sequence;
  std::string_view label;  // the name in the other language
};

struct FormInfo {
  std::int32_t sequence;
  std::string label;
};

using FormMap = std::map<std::string, FormInfo, std::less<>>;

// An owned map built from a static table.
FormMap build_form_map(std::span<const FormRow> rows);

// The form table of "eng" or "jpn"; nullptr for any other language.
const FormMap* form_map(std::string_view lang);

// The sequence of `form` in the language's table, kUnlistedFormSequence when it has none.
std::int32_t form_sequence(std::string_view lang, std::string_view form);

// The name of `form` in the other language, under that language's code ({"jpn": ...} for an English
// entry, {"eng": ...} for a Japanese one; the value empty when the form is unlisted); an empty map
// for any other language.
std::map<std::string, std::optional<std::string>> form_translations(std::string_view lang,
                                                                    std::string_view form);

}  // namespace zari::models::form

// The two inflection-form tables and their lookups. Invariant: each map is built exactly once,
// under the guard of a function-local static, and is read-only afterwards.
#include "zari/models/form.h"

#include <array>

namespace zari::models::form {
namespace {

// Answers two questions about an inflection's form: its sort number and its name in the other
// language. The constant rows are turned into one map per language, form_map() picks the map by
// language code, and find_form() looks up the form in it for both public lookups. Unknown
// languages and unlisted forms are ordinary results here, not errors.
constexpr std::array<FormRow, 7> kEnglishRows{{
    {"past tense", 10, "過去形"},
    {"past participle", 20, "過去分詞"},
    {"present participle", 30, "現在分詞"},
    {"third-person present", 40, "三人称単数現在形"},
    {"plural", 50, "複数形"},
    {"comparative", 60, "比較級"},
    {"superlative", 70, "最上級"},
}};

constexpr std::array<FormRow, 18> kJapaneseRows{{
    {"現在形", 10, "present"},
    {"過去形", 20, "past"},
    {"意向形", 30, "volitional"},
    {"命令形", 40, "imperative"},
    {"可能形", 50, "potential"},
    {"受身形", 60, "passive"},
    {"使役形", 70, "causative"},
    {"て形", 80, "-te form"},
    {"仮定形", 90, "conditional"},
    {"たら形", 100, "conditional (-tara)"},
    {"連体形", 110, "attributive"},
    {"副詞形", 120, "adverbial"},
    {"連用形", 130, "stem"},
    {"たい形", 140, "desire (-tai)"},
    {"たかった形", 150, "desire, past (-takatta)"},
    {"ず形", 160, "negative (-zu)"},
    {"ぬ形", 170, "negative (-nu)"},
    {"ねば形", 180, "negative conditional (-neba)"},
}};

// Returns null both for a language without a table and for a form missing from its table. The
// pointer leads into a static map, so callers may hold it but must not delete it.
const FormInfo* find_form(std::string_view lang, std::string_view form) {
  const FormMap* map = form_map(lang);
  if (map == nullptr) return nullptr;
  auto found = map->find(form);
  return found == map->end() ? nullptr : &found->second;
}

}  // namespace

FormMap build_form_map(std::span<const FormRow> rows) {
  FormMap map;
  for (const FormRow& row : rows) {
    // The key and label are copied into owned strings. emplace leaves an existing key alone, so if
    // a form were listed twice the first row would win.
    map.emplace(std::string(row.form), FormInfo{row.sequence, std::string(row.label)});
  }
  return map;
}

const FormMap* form_map(std::string_view lang) {
  // Both maps are built on the first call, whatever language is asked for; later calls only
  // compare the code.
  static const FormMap english = build_form_map(kEnglishRows);
  static const FormMap japanese = build_form_map(kJapaneseRows);
  if (lang == "eng") return &english;
  if (lang == "jpn") return &japanese;
  return nullptr;
}

std::int32_t form_sequence(std::string_view lang, std::string_view form) {
  const FormInfo* info = find_form(lang, form);
  return info == nullptr ? kUnlistedFormSequence : info->sequence;
}

// The result has at most one key, the other language. "eng" with "plural" gives "jpn" mapped to
// "複数形"; an unlisted English form still gives the "jpn" key, with no value; a language other than
// these two gives an empty map.
std::map<std::string, std::optional<std::string>> form_translations(std::string_view lang,
                                                                    std::string_view form) {
  std::map<std::string, std::optional<std::string>> names;
  std::optional<std::string> label;
  // The label is copied out of the shared map, so the moves below empty only this local copy.
  if (const FormInfo* info = find_form(lang, form)) label = info->label;
  if (lang == "eng") {
    names.emplace("jpn", std::move(label));
  } else if (lang == "jpn") {
    names.emplace("eng", std::move(label));
  }
  return names;
}

}  // namespace zari::models::form

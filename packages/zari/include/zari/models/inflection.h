// The inflection view: one inflected form of an entry with its place in the order of word forms and
// its form name in the other language (zari::models::form).
//
// Plain values; safe to copy and to read from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darurored/api/types/dictionary.h"
#include "zari/models/inflection_pronunciation.h"

namespace zari::models::inflection {

struct ZariInflection {
  std::int32_t id = 0;  // position in the entry
  std::string entry_id;
  std::string form;
  std::string text;
  std::int32_t homograph = 0;
  std::optional<std::string> polarity;  // "positive" or "negative"
  std::optional<std::string> tone;      // "plain" or "polite"
  std::string pos;
  std::map<std::string, std::optional<std::string>> form_translations;
  std::int32_t form_sequence = 0;
  std::vector<inflection_pronunciation::ZariInflectionPronunciation> pronunciations;

  // The view of the wire inflection at `position` of an entry in `lang`; the form's sequence and
  // other-language name come from zari::models::form, not from the wire.
  static ZariInflection from_wire(const darurored::api::types::DictionaryInflection& wire,
                                  const std::string& entry_id, std::string_view lang,
                                  std::int32_t position);
  static ZariInflection from_wire(darurored::api::types::DictionaryInflection&& wire,
                                  const std::string& entry_id, std::string_view lang,
                                  std::int32_t position);

  bool operator==(const ZariInflection&) const = default;
};

void to_json(nlohmann::ordered_json& json, const ZariInflection& inflection);

}  // namespace zari::models::inflection

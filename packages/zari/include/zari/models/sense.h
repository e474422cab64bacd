// The sense view: one meaning of an entry with its definition, its translations (glosses and an
// optional qualifier per language) and its examples, and the part-of-speech name in the other
// language (zari::models::pos). Glosses and qualifiers exist only inside a sense, so their views
// live here beside it.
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
#include "zari/models/example.h"

namespace zari::models::qualifier {

struct ZariQualifier {
  std::int32_t id = 0;  // position of the sense, not of the qualifier
  std::int32_t sense_id = 0;
  std::string lang;  // the translations key it stands under
  std::string text;

  bool operator==(const ZariQualifier&) const = default;
};

void to_json(nlohmann::ordered_json& json, const ZariQualifier& qualifier);

}  // namespace zari::models::qualifier

namespace zari::models::gloss {

struct ZariGloss {
  std::int32_t id = 0;  // position in its translation's gloss list
  std::int32_t sense_id = 0;
  std::string lang;
  std::string text;
  std::vector<std::string> readings;

  bool operator==(const ZariGloss&) const = default;
};

void to_json(nlohmann::ordered_json& json, const ZariGloss& gloss);

}  // namespace zari::models::gloss

namespace zari::models::sense {

// The translations of a sense into one language.
struct ZariTranslation {
  std::optional<qualifier::ZariQualifier> qualifier;
  std::vector<gloss::ZariGloss> glosses;

  bool operator==(const ZariTranslation&) const = default;
};

struct ZariSense {
  std::int32_t id = 0;  // position in the entry
  std::string entry_id;
  std::int32_t homograph = 0;
  std::string pos;
  std::string definition;
  std::map<std::string, ZariTranslation> translations;  // by language code
  std::vector<example::ZariExample> examples;
  std::map<std::string, std::optional<std::string>> pos_translations;

  // The view of the wire sense at `position` of an entry in `lang`, with its translations,
  // qualifiers, glosses and examples; the part-of-speech names come from zari::models::pos.
  static ZariSense from_wire(const darurored::api::types::DictionarySense& wire,
                             const std::string& entry_id, std::string_view lang,
                             std::int32_t position);
  static ZariSense from_wire(darurored::api::types::DictionarySense&& wire,
                             const std::string& entry_id, std::string_view lang,
                             std::int32_t position);

  bool operator==(const ZariSense&) const = default;
};

void to_json(nlohmann::ordered_json& json, const ZariTranslation& translation);
void to_json(nlohmann::ordered_json& json, const ZariSense& sense);

}  // namespace zari::models::sense

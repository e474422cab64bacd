// The sound view of an inflected form's pronunciation; the same fields and rules as
// zari::models::sound::ZariSound, keyed to its inflection pronunciation.
//
// Plain values; safe to copy and to read from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "darurored/api/types/dictionary.h"

namespace zari::models::inflection_sound {

struct ZariInflectionSound {
  std::int32_t id = 0;                           // position in its pronunciation
  std::int32_t inflection_pronunciation_id = 0;  // position of the pronunciation
  std::string voice;
  std::string key;
  std::int32_t sequence = 0;  // equal to id
  std::string gender;
  std::string mp3_url;

  static ZariInflectionSound from_wire(const darurored::api::types::DictionaryInflectionSound& wire,
                                       std::int32_t inflection_pronunciation_id,
                                       std::int32_t position);
  static ZariInflectionSound from_wire(darurored::api::types::DictionaryInflectionSound&& wire,
                                       std::int32_t inflection_pronunciation_id,
                                       std::int32_t position);

  bool operator==(const ZariInflectionSound&) const = default;
};

void to_json(nlohmann::ordered_json& json, const ZariInflectionSound& sound);

}  // namespace zari::models::inflection_sound

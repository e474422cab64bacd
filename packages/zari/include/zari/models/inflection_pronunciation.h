// The pronunciation view of an inflected form.
//
// Plain values; safe to copy and to read from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "darurored/api/types/dictionary.h"
#include "zari/models/inflection_sound.h"

namespace zari::models::inflection_pronunciation {

struct ZariInflectionPronunciation {
  std::int32_t id = 0;             // position in the inflection
  std::int32_t inflection_id = 0;  // position of the inflection
  std::optional<std::string> ipa;
  std::optional<std::string> reading;
  std::optional<std::string> dialect;
  std::optional<std::int32_t> accent;
  std::vector<inflection_sound::ZariInflectionSound> sounds;

  static ZariInflectionPronunciation from_wire(
      const darurored::api::types::DictionaryInflectionPronunciation& wire,
      std::int32_t inflection_id, std::int32_t position);
  static ZariInflectionPronunciation from_wire(
      darurored::api::types::DictionaryInflectionPronunciation&& wire, std::int32_t inflection_id,
      std::int32_t position);

  bool operator==(const ZariInflectionPronunciation&) const = default;
};

void to_json(nlohmann::ordered_json& json, const ZariInflectionPronunciation& pronunciation);

}  // namespace zari::models::inflection_pronunciation

// The pronunciation view of an entry: one reading or IPA transcription with its recorded sounds.
//
// Plain values; safe to copy and to read from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "darurored/api/types/dictionary.h"
#include "zari/models/sound.h"

namespace zari::models::pronunciation {

struct ZariPronunciation {
  std::int32_t id = 0;   // position in the entry
  std::string entry_id;  // the entry's UUID text
  std::int32_t homograph = 0;
  std::optional<std::string> ipa;
  std::optional<std::string> reading;
  std::optional<std::string> dialect;  // "AmE"
  std::optional<std::int32_t> accent;
  std::vector<sound::ZariSound> sounds;

  static ZariPronunciation from_wire(const darurored::api::types::DictionaryPronunciation& wire,
                                     const std::string& entry_id, std::int32_t position);
  static ZariPronunciation from_wire(darurored::api::types::DictionaryPronunciation&& wire,
                                     const std::string& entry_id, std::int32_t position);

  bool operator==(const ZariPronunciation&) const = default;
};

void to_json(nlohmann::ordered_json& json, const ZariPronunciation& pronunciation);

}  // namespace zari::models::pronunciation

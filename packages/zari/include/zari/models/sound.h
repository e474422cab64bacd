// The sound views: one recorded pronunciation of an entry (ZariSound) or of an inflected form
// (ZariInflectionSound), with its URL rebuilt from the file-storage base URL of this build.
//
// Plain values; safe to copy and to read from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "darurored/api/types/dictionary.h"

namespace zari::models::sound {

struct ZariSound {
  std::int32_t id = 0;                // position in its pronunciation
  std::int32_t pronunciation_id = 0;  // position of the pronunciation in the entry
  std::string voice;
  std::string key;            // the file's name in file storage
  std::int32_t sequence = 0;  // equal to id
  std::string gender;         // "male" or "female"
  std::string mp3_url;

  // The view of the wire sound at position `position` of pronunciation `pronunciation_id`.
  static ZariSound from_wire(const darurored::api::types::DictionarySound& wire,
                             std::int32_t pronunciation_id, std::int32_t position);
  static ZariSound from_wire(darurored::api::types::DictionarySound&& wire,
                             std::int32_t pronunciation_id, std::int32_t position);

  bool operator==(const ZariSound&) const = default;
};

// The URL of the sound file `key`: the file-storage base URL, "/", then the key's "/"-separated
// segments with every byte outside the unreserved set percent-encoded. Empty when a segment is
// empty, "." or "..": such a key names no file.
std::string sound_url(std::string_view key);

void to_json(nlohmann::ordered_json& json, const ZariSound& sound);

}  // namespace zari::models::sound

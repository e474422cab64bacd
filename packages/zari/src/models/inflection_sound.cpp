// The sound view of an inflection pronunciation and its JSON form; the URL is rebuilt as for
// entry sounds.
#include "zari/models/inflection_sound.h"

#include <utility>

#include "zari/models/sound.h"

namespace zari::models::inflection_sound {

// Turns a wire sound into its view and the view into JSON, with the URL made from the sound's key
// by sound::sound_url(). The position fills both id and sequence, so the sound at position 2 has 2
// in both, and inflection_pronunciation_id carries the position of its parent. Both conversions
// fill the same members; the rvalue one moves the voice and the key instead of copying them.
ZariInflectionSound ZariInflectionSound::from_wire(
    const darurored::api::types::DictionaryInflectionSound& wire,
    std::int32_t inflection_pronunciation_id, std::int32_t position) {
  return ZariInflectionSound{position,
                             inflection_pronunciation_id,
                             wire.voice,
                             wire.key,
                             position,
                             std::string(darurored::api::types::display_text(wire.gender)),
                             sound::sound_url(wire.key)};
}

ZariInflectionSound ZariInflectionSound::from_wire(
    darurored::api::types::DictionaryInflectionSound&& wire,
    std::int32_t inflection_pronunciation_id, std::int32_t position) {
  std::string url = sound::sound_url(wire.key);  // before the key moves
  // Braced initialisers run from left to right and the URL is the last member, so calling
  // sound_url() in its place would read a key already moved from. The gender is converted to new
  // text, so it has nothing to move.
  return ZariInflectionSound{position,
                             inflection_pronunciation_id,
                             std::move(wire.voice),
                             std::move(wire.key),
                             position,
                             std::string(darurored::api::types::display_text(wire.gender)),
                             std::move(url)};
}

void to_json(nlohmann::ordered_json& json, const ZariInflectionSound& sound) {
  // Both "id" and "sequence" are written although the conversions give them the same number, so
  // readers can use either.
  json = nlohmann::ordered_json{{"id", sound.id},
                                {"inflection_pronunciation_id", sound.inflection_pronunciation_id},
                                {"voice", sound.voice},
                                {"key", sound.key},
                                {"sequence", sound.sequence},
                                {"gender", sound.gender},
                                {"mp3_url", sound.mp3_url}};
}

}  // namespace zari::models::inflection_sound

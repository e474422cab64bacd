// The pronunciation view of an inflected form and its JSON form.
#include "zari/models/inflection_pronunciation.h"

#include "entry_json.h"

namespace zari::models::inflection_pronunciation {

ZariInflectionPronunciation ZariInflectionPronunciation::from_wire(
    const darurored::api::types::DictionaryInflectionPronunciation& wire,
    std::int32_t inflection_id, std::int32_t position) {
  ZariInflectionPronunciation view;
  view.id = position;
  view.inflection_id = inflection_id;
  view.ipa = wire.ipa;
  view.reading = wire.reading;
  view.dialect = detail::optional_text(wire.dialect);
  view.accent = wire.accent;
  view.sounds = detail::by_position<inflection_sound::ZariInflectionSound>(
      wire.sounds, [&](const auto& item, std::int32_t n) {
        return inflection_sound::ZariInflectionSound::from_wire(item, position, n);
      });
  return view;
}

void to_json(nlohmann::ordered_json& json, const ZariInflectionPronunciation& pronunciation) {
  json = nlohmann::ordered_json{{"id", pronunciation.id},
                                {"inflection_id", pronunciation.inflection_id},
                                {"ipa", detail::or_null(pronunciation.ipa)},
                                {"reading", detail::or_null(pronunciation.reading)},
                                {"dialect", detail::or_null(pronunciation.dialect)},
                                {"accent", detail::or_null(pronunciation.accent)},
                                {"sounds", pronunciation.sounds}};
}

}  // namespace zari::models::inflection_pronunciation

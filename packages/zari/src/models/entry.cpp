// The entry view: conversion from the wire entry and its JSON form. Invariant: every part is
// numbered by its position in its own list; `card` is empty until cards are attached.
#include "zari/models/entry.h"

#include "entry_json.h"

namespace zari::models::entry {

ZariEntry ZariEntry::from_wire(const darurored::api::types::ModifiedDictionaryEntry& wire) {
  ZariEntry view;
  view.id = wire.id.to_string();
  view.lang = std::string(darurored::api::types::value_text(wire.lang));
  view.headword = wire.headword;
  view.inflections = detail::by_position<inflection::ZariInflection>(
      wire.inflections, [&](const auto& item, std::int32_t i) {
        return inflection::ZariInflection::from_wire(item, view.id, view.lang, i);
      });
  view.senses =
      detail::by_position<sense::ZariSense>(wire.senses, [&](const auto& item, std::int32_t i) {
        return sense::ZariSense::from_wire(item, view.id, view.lang, i);
      });
  view.pronunciations = detail::by_position<pronunciation::ZariPronunciation>(
      wire.pronunciations, [&](const auto& item, std::int32_t i) {
        return pronunciation::ZariPronunciation::from_wire(item, view.id, i);
      });
  return view;
}

void to_json(nlohmann::ordered_json& json, const ZariEntryCard& card) {
  json = nlohmann::ordered_json{{"id", card.id}, {"status", card.status}};
}

void to_json(nlohmann::ordered_json& json, const ZariEntry& entry) {
  json = nlohmann::ordered_json{{"id", entry.id},
                                {"lang", entry.lang},
                                {"headword", entry.headword},
                                {"card", detail::or_null(entry.card)},
                                {"inflections", entry.inflections},
                                {"senses", entry.senses},
                                {"pronunciations", entry.pronunciations}};
}

}  // namespace zari::models::entry

// The entry view: conversion from the wire entry and its JSON form. Invariant: every part is
// numbered by its position in its own list; `card` is empty until cards are attached.
#include "zari/models/entry.h"

#include <utility>

#include "entry_json.h"

namespace zari::models::entry {
namespace {

using detail::take;

// Both conversions; Wire is a forwarding reference, so an rvalue entry gives up its texts.
template <class Wire>
ZariEntry entry_view(Wire&& wire) {
  ZariEntry view;
  view.id = wire.id.to_string();
  view.lang = std::string(darurored::api::types::value_text(wire.lang));
  view.headword = take<Wire>(wire.headword);
  view.inflections = detail::by_position<inflection::ZariInflection>(
      take<Wire>(wire.inflections), [&](auto&& item, std::int32_t i) {
        return inflection::ZariInflection::from_wire(std::forward<decltype(item)>(item), view.id,
                                                     view.lang, i);
      });
  view.senses = detail::by_position<sense::ZariSense>(take<Wire>(wire.senses), [&](auto&& item,
                                                                                   std::int32_t i) {
    return sense::ZariSense::from_wire(std::forward<decltype(item)>(item), view.id, view.lang, i);
  });
  view.pronunciations = detail::by_position<pronunciation::ZariPronunciation>(
      take<Wire>(wire.pronunciations), [&](auto&& item, std::int32_t i) {
        return pronunciation::ZariPronunciation::from_wire(std::forward<decltype(item)>(item),
                                                           view.id, i);
      });
  return view;
}

}  // namespace

ZariEntry ZariEntry::from_wire(const darurored::api::types::ModifiedDictionaryEntry& wire) {
  return entry_view(wire);
}

ZariEntry ZariEntry::from_wire(darurored::api::types::ModifiedDictionaryEntry&& wire) {
  return entry_view(std::move(wire));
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

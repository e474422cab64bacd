// The pronunciation view of an entry and its JSON form.
#include "zari/models/pronunciation.h"

#include <utility>

#include "entry_json.h"

namespace zari::models::pronunciation {
namespace {

using detail::take;

// Both conversions; an rvalue pronunciation gives up its texts.
template <class Wire>
ZariPronunciation pronunciation_view(Wire&& wire, const std::string& entry_id,
                                     std::int32_t position) {
  ZariPronunciation view;
  // The position is unique only inside one entry's list; together with entry_id it tells
  // pronunciations of different entries apart.
  view.id = position;
  view.entry_id = entry_id;
  view.homograph = wire.homograph;
  // For an rvalue wire this moves the text out, so wire.ipa must not be read again below.
  view.ipa = take<Wire>(wire.ipa);
  view.reading = take<Wire>(wire.reading);
  view.dialect = detail::optional_text(wire.dialect);
  view.accent = wire.accent;
  view.sounds = detail::by_position<sound::ZariSound>(
      take<Wire>(wire.sounds), [&](auto&& item, std::int32_t n) {
        // The parent's position goes first and the sound's own second: the third sound of the
        // second pronunciation gets pronunciation_id 1 and id 2.
        return sound::ZariSound::from_wire(std::forward<decltype(item)>(item), position, n);
      });
  return view;
}

}  // namespace

ZariPronunciation ZariPronunciation::from_wire(
    const darurored::api::types::DictionaryPronunciation& wire, const std::string& entry_id,
    std::int32_t position) {
  return pronunciation_view(wire, entry_id, position);
}

ZariPronunciation ZariPronunciation::from_wire(
    darurored::api::types::DictionaryPronunciation&& wire, const std::string& entry_id,
    std::int32_t position) {
  // A named rvalue reference is itself an lvalue, so without std::move the template would pick the
  // copying form.
  return pronunciation_view(std::move(wire), entry_id, position);
}

void to_json(nlohmann::ordered_json& json, const ZariPronunciation& pronunciation) {
  // Absent optional parts are written as null instead of being left out, so the object has the
  // same keys for every pronunciation.
  json = nlohmann::ordered_json{{"id", pronunciation.id},
                                {"entry_id", pronunciation.entry_id},
                                {"homograph", pronunciation.homograph},
                                {"ipa", detail::or_null(pronunciation.ipa)},
                                {"reading", detail::or_null(pronunciation.reading)},
                                {"dialect", detail::or_null(pronunciation.dialect)},
                                {"accent", detail::or_null(pronunciation.accent)},
                                {"sounds", pronunciation.sounds}};
}

}  // namespace zari::models::pronunciation

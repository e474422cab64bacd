// The pronunciation view of an inflected form and its JSON form.
#include "zari/models/inflection_pronunciation.h"

#include <utility>

#include "entry_json.h"

namespace zari::models::inflection_pronunciation {
namespace {

using detail::take;

// Both conversions; an rvalue pronunciation gives up its texts.
template <class Wire>
ZariInflectionPronunciation pronunciation_view(Wire&& wire, std::int32_t inflection_id,
                                               std::int32_t position) {
  ZariInflectionPronunciation view;
  // Numbering restarts at 0 for each inflection, so the id means something only beside
  // inflection_id.
  view.id = position;
  view.inflection_id = inflection_id;
  // The IPA and the reading are moved from an rvalue record and copied from a const one; either
  // may be absent.
  view.ipa = take<Wire>(wire.ipa);
  view.reading = take<Wire>(wire.reading);
  // An absent dialect stays absent; a present one is stored as its display text, not as the
  // enumeration value.
  view.dialect = detail::optional_text(wire.dialect);
  view.accent = wire.accent;
  // Sounds are linked by this pronunciation's position, not by the inflection's. In the
  // pronunciation at position 1, the first sound gets parent id 1 and its own position 0.
  view.sounds = detail::by_position<inflection_sound::ZariInflectionSound>(
      take<Wire>(wire.sounds), [&](auto&& item, std::int32_t n) {
        return inflection_sound::ZariInflectionSound::from_wire(std::forward<decltype(item)>(item),
                                                                position, n);
      });
  return view;
}

}  // namespace

// The const record selects the copying branch of take(), down to the sounds, so it can be
// converted again.
ZariInflectionPronunciation ZariInflectionPronunciation::from_wire(
    const darurored::api::types::DictionaryInflectionPronunciation& wire,
    std::int32_t inflection_id, std::int32_t position) {
  return pronunciation_view(wire, inflection_id, position);
}

// std::move is needed because the parameter has a name; with it the list of sounds is passed on as
// rvalues and each sound can give up its texts in turn.
ZariInflectionPronunciation ZariInflectionPronunciation::from_wire(
    darurored::api::types::DictionaryInflectionPronunciation&& wire, std::int32_t inflection_id,
    std::int32_t position) {
  return pronunciation_view(std::move(wire), inflection_id, position);
}

// Absent optional values are written as null, so the set of keys is the same for every
// pronunciation. The sounds are written through their own to_json().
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

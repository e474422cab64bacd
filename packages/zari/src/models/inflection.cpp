// The inflection view and its JSON form. Invariant: form_sequence and form_translations always come
// from the built-in form tables, whatever the wire record carries.
#include "zari/models/inflection.h"

#include <utility>

#include "entry_json.h"
#include "zari/models/form.h"

namespace zari::models::inflection {
namespace {

using detail::take;

// Both conversions; an rvalue inflection gives up its texts.
template <class Wire>
ZariInflection inflection_view(Wire&& wire, const std::string& entry_id, std::string_view lang,
                               std::int32_t position) {
  ZariInflection view;
  // The position doubles as the id, so it is unique only within one entry; entry_id is needed to
  // tell inflections of different entries apart.
  view.id = position;
  view.entry_id = entry_id;
  // For an rvalue record this empties wire.form, so everything below that needs the form reads
  // view.form instead.
  view.form = take<Wire>(wire.form);
  view.text = take<Wire>(wire.text);
  view.homograph = wire.homograph;
  view.polarity = detail::optional_text(wire.polarity);
  view.tone = detail::optional_text(wire.tone);
  view.pos = take<Wire>(wire.pos);
  // Both lookups must follow the assignment of view.form. A form the tables lack still converts:
  // it gets a translation without a value and the fallback sequence number.
  view.form_translations = form::form_translations(lang, view.form);
  view.form_sequence = form::form_sequence(lang, view.form);
  // Each pronunciation gets this inflection's position as its parent id and its own index as its
  // id. For the inflection at position 2, the first two pronunciations carry inflection_id 2 and
  // ids 0 and 1.
  view.pronunciations = detail::by_position<inflection_pronunciation::ZariInflectionPronunciation>(
      take<Wire>(wire.pronunciations), [&](auto&& item, std::int32_t p) {
        return inflection_pronunciation::ZariInflectionPronunciation::from_wire(
            std::forward<decltype(item)>(item), position, p);
      });
  return view;
}

}  // namespace

// Wire is deduced as a const reference here, so take() yields const members and the record is left
// unchanged.
ZariInflection ZariInflection::from_wire(const darurored::api::types::DictionaryInflection& wire,
                                         const std::string& entry_id, std::string_view lang,
                                         std::int32_t position) {
  return inflection_view(wire, entry_id, lang, position);
}

// A named rvalue reference is itself an lvalue, so without std::move the template would pick the
// copying path. The caller's record must not be read for its texts afterwards.
ZariInflection ZariInflection::from_wire(darurored::api::types::DictionaryInflection&& wire,
                                         const std::string& entry_id, std::string_view lang,
                                         std::int32_t position) {
  return inflection_view(std::move(wire), entry_id, lang, position);
}

void to_json(nlohmann::ordered_json& json, const ZariInflection& inflection) {
  // Polarity and tone are written as null when absent. The translations go through names_json()
  // because their values are optional too, so an unlisted form appears as a key with null.
  json = nlohmann::ordered_json{
      {"id", inflection.id},
      {"entry_id", inflection.entry_id},
      {"form", inflection.form},
      {"text", inflection.text},
      {"homograph", inflection.homograph},
      {"polarity", detail::or_null(inflection.polarity)},
      {"tone", detail::or_null(inflection.tone)},
      {"pos", inflection.pos},
      {"form_translations", detail::names_json(inflection.form_translations)},
      {"form_sequence", inflection.form_sequence},
      {"pronunciations", inflection.pronunciations}};
}

}  // namespace zari::models::inflection

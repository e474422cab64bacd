// The sense view with its translations, qualifiers, glosses and examples, and their JSON forms.
// Invariant: pos_translations comes from the built-in part-of-speech tables and holds exactly the
// other language's key.
#include "zari/models/sense.h"

#include <utility>

#include "entry_json.h"
#include "zari/models/pos.h"

namespace zari::models::sense {
namespace {

using detail::take;

// Wire is a forwarding reference to a DictionaryTranslationsValue.
template <class Wire>
ZariTranslation translation_from_wire(Wire&& wire, const std::string& lang, std::int32_t sense) {
  ZariTranslation view;
  // A translation has at most one qualifier, so the sense's position serves as both its id and its
  // sense_id. Qualifiers of two translations of one sense therefore share an id and differ by
  // lang.
  if (wire.qualifier)
    view.qualifier = qualifier::ZariQualifier{sense, sense, lang, take<Wire>(wire.qualifier->text)};
  view.glosses = detail::by_position<gloss::ZariGloss>(
      take<Wire>(wire.glosses), [&](auto&& item, std::int32_t g) {
        using Item = decltype(item);
        // Item, the type of this one gloss reference, decides between move and copy here:
        // by_position hands on rvalues for an rvalue list and const references otherwise. The id g
        // restarts at 0 in each translation, so a gloss is told apart by sense_id, lang and id
        // together.
        return gloss::ZariGloss{g, sense, lang, take<Item>(item.text), take<Item>(item.readings)};
      });
  return view;
}

// The part-of-speech names in the languages other than `lang` (both when it is neither).
std::map<std::string, std::optional<std::string>> pos_names(std::string_view lang,
                                                            std::string_view name) {
  // A failed lookup is not an error: the keys chosen below are still added, with an empty name
  // that the JSON form writes as null. For lang "jpn" the result has the single key "eng"; for a
  // language that is neither, it has both.
  std::optional<pos::ZariPos> pos = pos::get_part_of_speech(lang, name);
  std::map<std::string, std::optional<std::string>> names;
  if (lang != "eng") names.emplace("eng", pos ? std::move(pos->eng) : std::nullopt);
  if (lang != "jpn") names.emplace("jpn", pos ? std::move(pos->jpn) : std::nullopt);
  return names;
}

// Both conversions; an rvalue sense gives up its texts.
template <class Wire>
ZariSense sense_view(Wire&& wire, const std::string& entry_id, std::string_view lang,
                     std::int32_t position) {
  ZariSense view;
  view.id = position;
  view.entry_id = entry_id;
  view.homograph = wire.homograph;
  // For an rvalue sense, wire.pos is moved from after this line, so later steps have to read
  // view.pos.
  view.pos = take<Wire>(wire.pos);
  view.definition = take<Wire>(wire.definition);
  // Translations are keyed by language instead of numbered, and the key also becomes the lang of
  // the qualifier and glosses inside. The key is passed on uncopied by move, since it is used
  // twice in the call.
  for (auto& [key, value] : wire.translations) {
    view.translations.emplace(key, translation_from_wire(take<Wire>(value), key, position));
  }
  view.examples = detail::by_position<example::ZariExample>(
      take<Wire>(wire.examples), [&](auto&& item, std::int32_t e) {
        // Examples are numbered within their sense and sentences within their example, so both
        // counts restart. The second sentence of the first example is built with e = 0 and n = 1,
        // and the example itself keeps the sense's position as its sense_id.
        return example::ZariExample{
            e, position,
            detail::by_position<example_sentence::ZariExampleSentence>(
                take<decltype(item)>(item.sentences), [&](auto&& sentence, std::int32_t n) {
                  return example_sentence::ZariExampleSentence::from_wire(
                      std::forward<decltype(sentence)>(sentence), e, n);
                })};
      });
  // Has to come after view.pos is filled, because the lookup goes by that text.
  view.pos_translations = pos_names(lang, view.pos);
  return view;
}

}  // namespace

ZariSense ZariSense::from_wire(const darurored::api::types::DictionarySense& wire,
                               const std::string& entry_id, std::string_view lang,
                               std::int32_t position) {
  return sense_view(wire, entry_id, lang, position);
}

ZariSense ZariSense::from_wire(darurored::api::types::DictionarySense&& wire,
                               const std::string& entry_id, std::string_view lang,
                               std::int32_t position) {
  return sense_view(std::move(wire), entry_id, lang, position);
}

void to_json(nlohmann::ordered_json& json, const ZariTranslation& translation) {
  json = nlohmann::ordered_json{{"qualifier", detail::or_null(translation.qualifier)},
                                {"glosses", translation.glosses}};
}

void to_json(nlohmann::ordered_json& json, const ZariSense& sense) {
  // Starting from an explicit object makes a sense without translations write {} where a
  // default-constructed value would write null.
  nlohmann::ordered_json translations = nlohmann::ordered_json::object();
  for (const auto& [lang, translation] : sense.translations) translations[lang] = translation;
  json = nlohmann::ordered_json{{"id", sense.id},
                                {"entry_id", sense.entry_id},
                                {"homograph", sense.homograph},
                                {"pos", sense.pos},
                                {"definition", sense.definition},
                                {"translations", std::move(translations)},
                                {"examples", sense.examples},
                                {"pos_translations", detail::names_json(sense.pos_translations)}};
}

}  // namespace zari::models::sense

namespace zari::models::qualifier {

// nlohmann's library finds to_json by argument-dependent lookup, so this function stays in the
// namespace of its type; the translation writer above relies on it.
void to_json(nlohmann::ordered_json& json, const ZariQualifier& qualifier) {
  json = nlohmann::ordered_json{{"id", qualifier.id},
                                {"sense_id", qualifier.sense_id},
                                {"lang", qualifier.lang},
                                {"text", qualifier.text}};
}

}  // namespace zari::models::qualifier

namespace zari::models::gloss {

void to_json(nlohmann::ordered_json& json, const ZariGloss& gloss) {
  json = nlohmann::ordered_json{{"id", gloss.id},
                                {"sense_id", gloss.sense_id},
                                {"lang", gloss.lang},
                                {"text", gloss.text},
                                {"readings", gloss.readings}};
}

}  // namespace zari::models::gloss

// The sense view with its translations, qualifiers, glosses and examples, and their JSON forms.
// Invariant: pos_translations comes from the built-in part-of-speech tables and holds exactly the
// other language's key.
#include "zari/models/sense.h"

#include "entry_json.h"
#include "zari/models/pos.h"

namespace zari::models::sense {
namespace {

using darurored::api::types::DictionaryTranslationsValue;

ZariTranslation translation_from_wire(const DictionaryTranslationsValue& wire,
                                      const std::string& lang, std::int32_t sense) {
  ZariTranslation view;
  if (wire.qualifier)
    view.qualifier = qualifier::ZariQualifier{sense, sense, lang, wire.qualifier->text};
  view.glosses =
      detail::by_position<gloss::ZariGloss>(wire.glosses, [&](const auto& item, std::int32_t g) {
        return gloss::ZariGloss{g, sense, lang, item.text, item.readings};
      });
  return view;
}

std::map<std::string, std::optional<std::string>> pos_names(std::string_view lang,
                                                            std::string_view name) {
  std::map<std::string, std::optional<std::string>> names{{"eng", std::nullopt},
                                                          {"jpn", std::nullopt}};
  if (auto pos = pos::get_part_of_speech(lang, name))
    names = {{"eng", pos->eng}, {"jpn", pos->jpn}};
  names.erase(std::string(lang));
  return names;
}

}  // namespace

ZariSense ZariSense::from_wire(const darurored::api::types::DictionarySense& wire,
                               const std::string& entry_id, std::string_view lang,
                               std::int32_t position) {
  ZariSense view;
  view.id = position;
  view.entry_id = entry_id;
  view.homograph = wire.homograph;
  view.pos = wire.pos;
  view.definition = wire.definition;
  for (const auto& [key, value] : wire.translations) {
    view.translations.emplace(key, translation_from_wire(value, key, position));
  }
  view.examples = detail::by_position<example::ZariExample>(
      wire.examples, [&](const auto& item, std::int32_t e) {
        return example::ZariExample{e, position,
                                    detail::by_position<example_sentence::ZariExampleSentence>(
                                        item.sentences, [&](const auto& sentence, std::int32_t n) {
                                          return example_sentence::ZariExampleSentence::from_wire(
                                              sentence, e, n);
                                        })};
      });
  view.pos_translations = pos_names(lang, wire.pos);
  return view;
}

void to_json(nlohmann::ordered_json& json, const ZariTranslation& translation) {
  json = nlohmann::ordered_json{{"qualifier", detail::or_null(translation.qualifier)},
                                {"glosses", translation.glosses}};
}

void to_json(nlohmann::ordered_json& json, const ZariSense& sense) {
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

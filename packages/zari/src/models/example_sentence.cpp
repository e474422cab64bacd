// The example sentence view and its JSON form.
#include "zari/models/example_sentence.h"

#include <utility>

namespace zari::models::example_sentence {

// Turns a wire example sentence into its view, and the view into JSON. The caller's position
// becomes the sentence's id and example_id links it to its example, so neither number is read from
// the wire record. The two conversions differ only in the text, which is copied from a const
// record and moved out of an rvalue.
ZariExampleSentence ZariExampleSentence::from_wire(
    const darurored::api::types::DictionaryExampleSentence& wire, std::int32_t example_id,
    std::int32_t position) {
  return ZariExampleSentence{position, example_id,
                             std::string(darurored::api::types::value_text(wire.lang)), wire.text};
}

ZariExampleSentence ZariExampleSentence::from_wire(
    darurored::api::types::DictionaryExampleSentence&& wire, std::int32_t example_id,
    std::int32_t position) {
  return ZariExampleSentence{position, example_id,
                             std::string(darurored::api::types::value_text(wire.lang)),
                             std::move(wire.text)};
}

void to_json(nlohmann::ordered_json& json, const ZariExampleSentence& sentence) {
  // The id written is the position, so it identifies a sentence only together with example_id.
  json = nlohmann::ordered_json{{"id", sentence.id},
                                {"example_id", sentence.example_id},
                                {"lang", sentence.lang},
                                {"text", sentence.text}};
}

}  // namespace zari::models::example_sentence

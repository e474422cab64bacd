// One sentence of an example, in one language.
//
// Plain values; safe to copy and to read from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "darurored/api/types/dictionary.h"

namespace zari::models::example_sentence {

struct ZariExampleSentence {
  std::int32_t id = 0;          // position in the example
  std::int32_t example_id = 0;  // position of the example
  std::string lang;             // "eng" or "jpn"
  std::string text;

  static ZariExampleSentence from_wire(const darurored::api::types::DictionaryExampleSentence& wire,
                                       std::int32_t example_id, std::int32_t position);
  static ZariExampleSentence from_wire(darurored::api::types::DictionaryExampleSentence&& wire,
                                       std::int32_t example_id, std::int32_t position);

  bool operator==(const ZariExampleSentence&) const = default;
};

void to_json(nlohmann::ordered_json& json, const ZariExampleSentence& sentence);

}  // namespace zari::models::example_sentence

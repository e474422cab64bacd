// The example views of a sense: an example is a group of sentences, one per language.
//
// Plain values; safe to copy and to read from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "zari/models/example_sentence.h"

namespace zari::models::example {

struct ZariExample {
  std::int32_t id = 0;        // position in the sense
  std::int32_t sense_id = 0;  // position of the sense
  std::vector<example_sentence::ZariExampleSentence> sentences;

  bool operator==(const ZariExample&) const = default;
};

void to_json(nlohmann::ordered_json& json, const ZariExample& example);

}  // namespace zari::models::example

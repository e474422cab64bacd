// Helpers shared by the wire tests: fixtures and the outcome of a read as one comparable text.
#pragma once

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "darurored/wire/codec.h"

namespace darurored::wire::testing {

// A file under tests/data/wire.
inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(NEMLO_TEST_DATA_DIR) + "/wire/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The message of a failure without its " at line L column C" suffix.
inline std::string without_position(const std::string& message) {
  return message.substr(0, message.rfind(" at line "));
}

// "ok", or the failure's message without its position.
template <class T>
std::string outcome(std::string_view json) {
  auto result = read_text<T>(json);
  return result.ok() ? "ok" : without_position(result.error().message());
}

// The compact JSON that the value read is written as, or the failure's message without position.
template <class T>
std::string written(std::string_view json) {
  auto result = read_text<T>(json);
  if (!result.ok()) return without_position(result.error().message());
  std::string out;
  write_value(out, *result);
  return out;
}

// Random edits of texts from a fixed seed, so that a failure repeats.
class RandomEdits {
 public:
  explicit RandomEdits(std::uint32_t seed) : random_(seed) {}

  std::size_t below(std::size_t bound) {
    return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }

  // One to `max_edits` edits: replace, insert or delete a byte (new bytes drawn from `bytes`), copy
  // a chunk, or cut the text.
  std::string mutate(std::string text, std::string_view bytes, std::size_t max_edits) {
    for (std::size_t edits = 1 + below(max_edits); edits > 0; --edits) {
      const std::size_t at = below(text.size() + 1);
      switch (below(5)) {
        case 0:
          if (at < text.size()) text[at] = bytes[below(bytes.size())];
          break;
        case 1:
          text.insert(at, 1, bytes[below(bytes.size())]);
          break;
        case 2:
          if (at < text.size()) text.erase(at, 1 + below(8));
          break;
        case 3: {
          const std::size_t from = below(text.size());
          text.insert(at, text.substr(from, below(64)));
          break;
        }
        default:
          text.resize(at);
      }
    }
    return text;
  }

 private:
  std::mt19937 random_;
};

}  // namespace darurored::wire::testing

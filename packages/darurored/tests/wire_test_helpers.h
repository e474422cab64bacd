// Helpers shared by the wire tests: fixtures and the outcome of a read as one comparable text.
#pragma once

#include <fstream>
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

}  // namespace darurored::wire::testing

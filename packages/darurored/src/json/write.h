// Writing the API record value forms into JSON trees, and trees into compact text.
//
// Trees are nlohmann::json objects, whose members are kept in byte order of their keys: the
// alphabetical field order of every API record. Numbers are written as the shortest text that
// reads back to the same 64-bit float; a value that is not finite becomes null.
#pragma once

#include <nlohmann/json.hpp>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/time.h"
#include "common/uuid.h"
#include "json/read.h"

namespace darurored::json {

inline nlohmann::json to_value(const std::string& text) {
  return text;
}
inline nlohmann::json to_value(std::int32_t number) {
  return number;
}
inline nlohmann::json to_value(std::uint32_t number) {
  return number;
}
inline nlohmann::json to_value(double number) {
  return std::isfinite(number) ? nlohmann::json(number) : nlohmann::json(nullptr);
}
inline nlohmann::json to_value(const common::Uuid& uuid) {
  return uuid.to_string();
}
inline nlohmann::json to_value(const common::Time& time) {
  return common::format_rfc3339(time);
}
inline nlohmann::json to_value(const nlohmann::json& value) {
  return value;
}
template <NamedEnum E>
nlohmann::json to_value(E value) {
  return std::string(enum_text(value));
}
template <class T>
nlohmann::json to_value(const std::vector<T>& list) {
  nlohmann::json array = nlohmann::json::array();
  for (const T& item : list) array.push_back(to_value(item));
  return array;
}

// Sets object[key] to the value, or leaves the key out when the optional is absent.
template <class T>
void put(nlohmann::json& object, const char* key, const T& value) {
  object[key] = to_value(value);
}
template <class T>
void put(nlohmann::json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = to_value(*value);
}
// A list left out when empty.
template <class T>
void put_nonempty(nlohmann::json& object, const char* key, const std::vector<T>& list) {
  if (!list.empty()) object[key] = to_value(list);
}

// Compact text; bytes that are not UTF-8 become U+FFFD rather than failing.
inline std::string to_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace darurored::json

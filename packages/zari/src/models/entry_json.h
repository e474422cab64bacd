// Helpers shared by the JSON writers of the entry views.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zari::models::detail {

// An optional value as JSON: the value, or null when absent.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  return nlohmann::ordered_json(*value);
}

// A map of language code to optional name as one JSON object.
inline nlohmann::ordered_json names_json(
    const std::map<std::string, std::optional<std::string>>& names) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  for (const auto& [lang, name] : names) json[lang] = or_null(name);
  return json;
}

}  // namespace zari::models::detail

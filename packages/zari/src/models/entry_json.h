// Helpers shared by the entry views' conversions and JSON writers.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "darurored/api/types/dictionary.h"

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

// The display text of an optional wire enumeration value.
template <class Enum>
std::optional<std::string> optional_text(const std::optional<Enum>& value) {
  if (!value) return std::nullopt;
  return std::string(darurored::api::types::display_text(*value));
}

// A member of a wire record that a conversion got as `Wire&&` (a forwarding reference): moved
// from when the record is an rvalue, read as const otherwise.
template <class Wire, class Member>
decltype(auto) take(Member& member) {
  if constexpr (std::is_lvalue_reference_v<Wire>) {
    return static_cast<const Member&>(member);
  } else {
    return std::move(member);
  }
}

// The views of a wire list, each made by make(item, position); items of a list given as an
// rvalue are handed on as rvalues.
template <class View, class List, class Make>
std::vector<View> by_position(List&& items, Make make) {
  std::vector<View> views;
  views.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    views.push_back(make(take<List>(items[i]), static_cast<std::int32_t>(i)));
  }
  return views;
}

}  // namespace zari::models::detail

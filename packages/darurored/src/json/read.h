// Typed reading on top of the pull reader: read_into() for each value form of the API records, and
// read_object() for records given as a table of fields.
//
// Value forms: strings, booleans, i32, i64, numbers (64-bit floats), UUIDs (hyphenated, 32 digits,
// braced or URN, either case), RFC 3339 times (any offset, converted to UTC), any JSON value,
// optionals (missing or null is absent), lists, and enums listed in EnumNames<E>. Records add their
// own read_into() overloads in their namespace; argument-dependent lookup finds them.
#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/time.h"
#include "common/uuid.h"
#include "json/reader.h"

namespace darurored::json {

// The wire texts of an enum, in declaration order: specialise with `static constexpr values`.
template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
  EnumNames<E>::values;
};

template <NamedEnum E>
std::string_view enum_text(E value) {
  return EnumNames<E>::values[static_cast<std::size_t>(value)];
}

// The enum value whose text is `text`, or nullopt.
template <NamedEnum E>
std::optional<E> enum_from_text(std::string_view text) {
  const auto& values = EnumNames<E>::values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// Accepts the four UUID text forms of RFC 4122 tools, in either letter case.
std::optional<common::Uuid> parse_lenient_uuid(std::string_view text);

common::Status read_into(Reader& reader, std::string& out);
common::Status read_into(Reader& reader, bool& out);
common::Status read_into(Reader& reader, std::int32_t& out);
common::Status read_into(Reader& reader, std::int64_t& out);
common::Status read_into(Reader& reader, double& out);
common::Status read_into(Reader& reader, common::Uuid& out);
common::Status read_into(Reader& reader, common::Time& out);
common::Status read_into(Reader& reader, nlohmann::json& out);

template <NamedEnum E>
common::Status read_into(Reader& reader, E& out) {
  NEMLO_TRY_ASSIGN(std::string text, reader.read_string("a variant"));
  if (auto value = enum_from_text<E>(text)) {
    out = *value;
    return common::ok();
  }
  const auto& values = EnumNames<E>::values;
  return reader.unknown_variant(text,
                                std::span<const std::string_view>(values.data(), values.size()));
}

template <class T>
common::Status read_into(Reader& reader, std::optional<T>& out) {
  if (reader.take_null()) {
    out.reset();
    return common::ok();
  }
  T value{};
  NEMLO_TRY(read_into(reader, value));
  out = std::move(value);
  return common::ok();
}

template <class T>
common::Status read_into(Reader& reader, std::vector<T>& out) {
  NEMLO_TRY(reader.begin_array("a sequence"));
  out.clear();
  while (true) {
    NEMLO_TRY_ASSIGN(bool more, reader.has_element());
    if (!more) return common::ok();
    T value{};
    NEMLO_TRY(read_into(reader, value));
    out.push_back(std::move(value));
  }
}

// One key of a record: required unless its field is optional (or marked `always present`).
struct Field {
  std::string_view key;
  bool required = true;
  std::function<common::Status(Reader&)> read;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A field read into `target`; required exactly when T is not std::optional.
template <class T>
Field field(std::string_view key, T& target) {
  return Field{key, !IsOptional<T>::value, [&target](Reader& r) { return read_into(r, target); }};
}

// Reads an object: each listed key at most once, unknown keys skipped, required keys demanded.
common::Status read_object(Reader& reader, std::string_view expected,
                           std::initializer_list<Field> fields);

// Reads the whole text as one T and demands nothing but white space after it.
template <class T>
common::Result<T> read_whole(std::string_view text) {
  Reader reader(text);
  T value{};
  NEMLO_TRY(read_into(reader, value));
  NEMLO_TRY(reader.finish());
  return value;
}

}  // namespace darurored::json

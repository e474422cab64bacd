// The answer modes and the grading context sent with each answer, read from JSON.
//
// Invariants: a mode is one of the two exact lower-case words; a duration is a JSON integer in the
// signed 32-bit range (a fraction or a text is refused, never rounded); missing and null mean
// absent.
#include <fmt/format.h>

#include <limits>

#include "common/json.h"
#include "models/repeated_keys.h"
#include "zari/srs/mod.h"

namespace zari::srs {
namespace {

constexpr std::string_view kExpected = "struct GradeContext";

common::Error unknown_mode(std::string_view word) {
  return common::Error(fmt::format("unknown variant `{}`, expected `flip` or `type`", word));
}

// Names a refused value for an error text. Scalars are shown with their value, strings still in
// their JSON quotes; lists and objects are named by kind alone, which keeps the message short.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return fmt::format("string {}", value.dump());
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.dump());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "null";
  }
}

common::Result<std::optional<std::int32_t>> duration_from_json(const Json& value) {
  if (value.is_null()) return std::optional<std::int32_t>();
  if (value.is_number_integer()) {  // signed or unsigned
    // Each storage form needs its own comparison: 18446744073709551615 read as signed could wrap
    // to -1 and pass. Here 2147483647 and -2147483648 fit and 2147483648 does not. Negatives are
    // let through; new_review leaves them out.
    const bool fits =
        value.is_number_unsigned()
            ? value.get<std::uint64_t>() <=
                  static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
            : value.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                  value.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (fits) return std::optional<std::int32_t>(value.get<std::int32_t>());
    return common::Error(fmt::format("invalid value: {}, expected i32", describe(value)));
  }
  // A whole number written as 1500.0 is a float to the parser and ends here too.
  return common::Error(fmt::format("invalid type: {}, expected i32", describe(value)));
}

common::Result<std::optional<ReviewMode>> mode_from_json(const Json& value) {
  if (value.is_null()) return std::optional<ReviewMode>();
  if (value.is_string()) {
    NEMLO_TRY_ASSIGN(ReviewMode mode, review_mode_from_text(value.get_ref<const std::string&>()));
    return std::optional<ReviewMode>(mode);
  }
  // The object form of a mode, as in {"flip": null}: the single key is the word and goes through
  // the same check as a plain string. {"flip": 1} falls through to the type error.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    NEMLO_TRY_ASSIGN(ReviewMode mode, review_mode_from_text(value.begin().key()));
    return std::optional<ReviewMode>(mode);
  }
  return common::Error(fmt::format("invalid type: {}, expected enum ReviewMode", describe(value)));
}

// A null pointer stands for a missing key and leaves the field empty, as JSON null does. The
// duration is read first, so its error is the one returned when both are bad.
common::Result<GradeContext> context_from_parts(const Json* duration, const Json* mode) {
  GradeContext context;
  if (duration) {
    NEMLO_TRY_ASSIGN(context.duration_ms, duration_from_json(*duration));
  }
  if (mode) {
    NEMLO_TRY_ASSIGN(context.mode, mode_from_json(*mode));
  }
  return context;
}

const Json* find_key(const Json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::string_view to_text(ReviewMode mode) {
  return mode == ReviewMode::Flip ? "flip" : "type";
}

common::Result<ReviewMode> review_mode_from_text(std::string_view text) {
  if (text == "flip") return ReviewMode::Flip;
  if (text == "type") return ReviewMode::Type;
  return unknown_mode(text);
}

common::Result<GradeContext> grade_context_from_json(const Json& value) {
  if (value.is_object()) {
    return context_from_parts(find_key(value, "duration_ms"), find_key(value, "mode"));
  }
  if (value.is_array()) {
    // Position replaces names here, as in [1500, "flip"], so an absent part must be written as
    // null and not left out.
    if (value.size() != 2) {
      return common::Error(
          fmt::format("invalid length {}, expected {} with 2 elements", value.size(), kExpected));
    }
    return context_from_parts(&value[0], &value[1]);
  }
  return common::Error(fmt::format("invalid type: {}, expected {}", describe(value), kExpected));
}

common::Result<GradeContext> parse_grade_context(std::string_view text) {
  NEMLO_TRY(common::json::check_depth(text));
  // The parsed object holds a key once, so a repeat can be seen only while parsing, through the
  // callback.
  models::RepeatedKeyWatch watch({"duration_ms", "mode"});
  Json parsed = Json::parse(text, watch.callback(), /*allow_exceptions=*/false);
  // With exceptions off, broken text comes back as a discarded value. Testing that before the
  // watch means malformed text is reported as such even when it also repeats a key.
  if (parsed.is_discarded()) return common::Error(fmt::format("invalid JSON: {}", text));
  if (watch.duplicate()) {
    return common::Error(fmt::format("duplicate field `{}`", *watch.duplicate()));
  }
  return grade_context_from_json(parsed);
}

}  // namespace zari::srs

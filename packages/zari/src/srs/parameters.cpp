// The stored form of the trained scheduler parameters.
//
// Invariants: every parameter is written as the shortest decimal that reads back as the same
// 32-bit float; a value that cannot be read whole (a missing key, a non-number, a negative or
// fractional count, an unreadable time) is refused, never half-read.
#include "zari/srs/parameters.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "common/json.h"

namespace zari::srs::parameters {
namespace {

// A double whose shortest text is the shortest text of the float.
double shortest_float(float value) {
  return std::stod(fmt::format("{}", value));
}

common::Result<TrainedParameters> from_parts(const Json& params, const Json& trained_at,
                                             const Json& review_count) {
  if (!params.is_array()) return common::Error("invalid type for `params`: expected an array");
  TrainedParameters out;
  out.params.reserve(params.size());
  for (const Json& value : params) {
    if (!value.is_number()) return common::Error("invalid type in `params`: expected a number");
    out.params.push_back(value.get<float>());
  }
  if (!trained_at.is_string()) {
    return common::Error("invalid type for `trained_at`: expected a string");
  }
  NEMLO_TRY_ASSIGN(out.trained_at, common::parse_rfc3339(trained_at.get<std::string>()));
  if (!review_count.is_number_unsigned() &&
      !(review_count.is_number_integer() && review_count.get<std::int64_t>() >= 0)) {
    return common::Error("invalid type for `review_count`: expected an unsigned integer");
  }
  out.review_count = review_count.get<std::uint64_t>();
  return out;
}

}  // namespace

std::string parameters_key(std::string_view user_id) {
  return fmt::format("fsrs_parameters:{}", user_id);
}

Json to_json(const TrainedParameters& parameters) {
  Json params = Json::array();
  for (float value : parameters.params) params.push_back(shortest_float(value));
  Json out = Json::object();
  out["params"] = std::move(params);
  out["trained_at"] = common::format_rfc3339(parameters.trained_at);
  out["review_count"] = parameters.review_count;
  return out;
}

common::Result<TrainedParameters> from_json(const Json& value) {
  if (value.is_object()) {
    for (const char* key : {"params", "trained_at", "review_count"}) {
      if (!value.contains(key)) return common::Error(fmt::format("missing field `{}`", key));
    }
    return from_parts(value["params"], value["trained_at"], value["review_count"]);
  }
  if (value.is_array() && value.size() == 3) return from_parts(value[0], value[1], value[2]);
  return common::Error("invalid type: expected struct TrainedParameters");
}

std::string to_text(const TrainedParameters& parameters) {
  return to_json(parameters).dump();
}

common::Result<TrainedParameters> from_text(std::string_view text) {
  Json parsed = common::json::parse(text);
  if (parsed.is_discarded()) return common::Error("invalid JSON for trained parameters");
  return from_json(parsed);
}

}  // namespace zari::srs::parameters

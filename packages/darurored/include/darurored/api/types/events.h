// The API records of usage events: one batch (IngestParams) of events (IngestParamsEventsItem),
// each named by an IngestParamsEventsItemName of at most 128 characters.
//
// Plain values; encoding is a pure function, safe on any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time.h"

namespace darurored::api::types {

// An event name of at most 128 Unicode scalar values; made only through try_from().
class IngestParamsEventsItemName {
 public:
  // A copy of the text, or ConversionError "longer than 128 characters".
  static common::Result<IngestParamsEventsItemName> try_from(std::string_view text);
  const std::string& text() const { return text_; }

 private:
  explicit IngestParamsEventsItemName(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

struct IngestParamsEventsItem {
  std::optional<std::string> anonymous_id;
  IngestParamsEventsItemName name;
  std::optional<common::Time> occurred_at;
  std::optional<nlohmann::json> props;  // a JSON object
  std::optional<std::string> session_id;
};

struct IngestParams {
  std::optional<nlohmann::json> context;  // a JSON object
  std::vector<IngestParamsEventsItem> events;
};

// The compact JSON text of a batch; absent fields are left out.
std::string to_json_text(const IngestParams& params);

}  // namespace darurored::api::types

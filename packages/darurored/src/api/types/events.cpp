// Usage-event batches: the checked event name and the batch's JSON text.
#include "darurored/api/types/events.h"

#include "darurored/api/types/error.h"
#include "json/write.h"

namespace darurored::api::types {
namespace {

// Unicode scalar values of UTF-8 text: every byte that does not continue a sequence.
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

common::Result<IngestParamsEventsItemName> IngestParamsEventsItemName::try_from(
    std::string_view text) {
  if (scalar_count(text) > 128) return error::conversion_error(error::kLongerThan128);
  return IngestParamsEventsItemName(std::string(text));
}

std::string to_json_text(const IngestParams& params) {
  nlohmann::json events = nlohmann::json::array();
  for (const IngestParamsEventsItem& event : params.events) {
    nlohmann::json o = nlohmann::json::object();
    json::put(o, "anonymous_id", event.anonymous_id);
    json::put(o, "name", event.name.text());
    json::put(o, "occurred_at", event.occurred_at);
    json::put(o, "props", event.props);
    json::put(o, "session_id", event.session_id);
    events.push_back(std::move(o));
  }
  nlohmann::json body = nlohmann::json::object();
  json::put(body, "context", params.context);
  body["events"] = std::move(events);
  return json::to_text(body);
}

}  // namespace darurored::api::types

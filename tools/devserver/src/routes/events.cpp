// Usage events: POST /e takes {"d": base64 of the payload cipher's frame of the batch JSON},
// decrypts it with the payload key, checks the batch and stores its events.
#include "cipher_utils/cipher.h"
#include "common/base64.h"
#include "common/json.h"
#include "routes/support.h"

namespace devserver::routes {
namespace {

// Counts code points, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). "日本" is six
// bytes, of which only the two lead bytes count, giving 2.
std::size_t scalar_count(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

bool valid_event(const Json& event) {
  if (!event.is_object()) return false;
  const Json name = event.value("name", Json());
  // "name" is the one required member: when absent it reads as null and fails the string test. Its
  // limit is 128 code points, so a Japanese name may take more than 128 bytes.
  return name.is_string() && scalar_count(name.get<std::string>()) <= 128 &&
         optional_value(event, "occurred_at", is_time) &&
         optional_value(event, "props", [](const Json& v) { return v.is_object(); }) &&
         optional_string(event, "anonymous_id") && optional_string(event, "session_id");
}

// One bad event rejects the whole batch, so nothing of it is stored. An empty "events" array
// passes.
bool valid_batch(const Json& batch) {
  if (!batch.is_object() || !batch.contains("events") || !batch["events"].is_array()) return false;
  if (!optional_value(batch, "context", [](const Json& v) { return v.is_object(); })) return false;
  for (const Json& event : batch["events"]) {
    if (!valid_event(event)) return false;
  }
  return true;
}

}  // namespace

void add_event_routes(Router& router, Context& context) {
  router.post("/e", [&context](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("x-nemlo-source").empty()) {
      return reply_error(res, 400, "missing x-nemlo-source");
    }
    // The outer optional is empty when an error has already been answered; the inner one is empty
    // for a request without credentials, whose events are stored with no user.
    auto user = optional_user(context, req, res);
    if (!user) return;
    auto body = object_body(req, res);
    if (!body) return;
    const Json data = body->value("d", Json());
    if (!data.is_string()) return reply_error(res, 422, "expected d");
    auto payload = common::base64::decode(data.get<std::string>());
    if (!payload.ok()) return reply_error(res, 422, "d is not base64");
    auto plain = cipher_utils::decrypt(*payload);
    if (!plain.ok()) return reply_error(res, 422, "d does not decrypt");
    // Text that isn't JSON needs no check of its own here: a discarded value is not an object, so
    // valid_batch() turns it down.
    Json batch = common::json::parse(common::as_text(*plain));
    if (!valid_batch(batch)) return reply_error(res, 422, "invalid event batch");
    if (auto stored = context.store.add_events(*user, batch); !stored.ok()) {
      return reply_store_error(res, stored.error());
    }
    res.status = 204;
  });
}

}  // namespace devserver::routes

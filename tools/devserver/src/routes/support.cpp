// Answer, authentication and validation helpers shared by the route modules.
#include "routes/support.h"

#include "common/base64.h"
#include "common/json.h"
#include "common/log.h"
#include "common/time.h"
#include "common/uuid.h"

namespace devserver::routes {

void reply_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  // Invalid UTF-8 in a string is replaced with U+FFFD; the default handler would throw out of
  // dump() instead.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

// Every error answer has the shape {"errors": {"detail": "..."}}.
void reply_error(httplib::Response& res, int status, const std::string& detail) {
  reply_json(res, status, Json{{"errors", {{"detail", detail}}}});
}

// The full error chain goes to the log only; the client gets a fixed text.
void reply_store_error(httplib::Response& res, const common::Error& error) {
  common::log::error("devserver", "store failed: {}", error.chain());
  reply_error(res, 500, "Internal Server Error");
}

namespace {

std::optional<std::string> bearer_token(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kPrefix = "Bearer ";
  // The scheme is matched case-sensitively and at least one character must follow it: "Bearer abc"
  // gives "abc", "Bearer " alone gives nothing. The DELETE /sessions handler relies on this when
  // it cuts seven characters off the header after require_user() has succeeded.
  if (header.size() <= kPrefix.size() || header.compare(0, kPrefix.size(), kPrefix) != 0) {
    return std::nullopt;
  }
  return header.substr(kPrefix.size());
}

}  // namespace

// An empty result means the answer is already written, 500 for a store failure and 401 for a
// missing or unknown token, so callers just return.
std::optional<std::string> require_user(Context& context, const httplib::Request& req,
                                        httplib::Response& res) {
  std::optional<std::string> token = bearer_token(req);
  if (token) {
    auto user = context.store.session_user(*token);
    if (!user.ok()) {
      reply_store_error(res, user.error());
      return std::nullopt;
    }
    if (*user) return *user;
  }
  reply_error(res, 401, "Unauthorized");
  return std::nullopt;
}

std::optional<std::optional<std::string>> optional_user(Context& context,
                                                        const httplib::Request& req,
                                                        httplib::Response& res) {
  // Only a missing header counts as anonymous. A header that is present but doesn't resolve to a
  // user gets the 401 from require_user().
  if (!req.has_header("Authorization")) return std::optional<std::string>();
  std::optional<std::string> user = require_user(context, req, res);
  if (!user) return std::nullopt;
  return std::optional<std::string>(std::move(user));
}

std::optional<Json> object_body(const httplib::Request& req, httplib::Response& res) {
  Json body = common::json::parse(req.body);
  if (body.is_discarded() || !body.is_object()) {
    reply_error(res, 400, "Bad Request");
    return std::nullopt;
  }
  return body;
}

bool is_uuid(const Json& value) {
  return value.is_string() && common::Uuid::parse(value.get<std::string>()).has_value();
}

bool is_time(const Json& value) {
  return value.is_string() && common::parse_rfc3339(value.get<std::string>()).ok();
}

bool is_one_of(const Json& value, std::initializer_list<const char*> allowed) {
  if (!value.is_string()) return false;
  for (const char* text : allowed) {
    if (value.get<std::string>() == text) return true;
  }
  return false;
}

bool optional_string(const Json& object, const char* key) {
  return optional_value(object, key, [](const Json& v) { return v.is_string(); });
}

// Drops null members at the top level only; nested ones stay. erase() returns the following
// iterator, so the loop must not advance again after it.
Json without_nulls(Json object) {
  for (auto it = object.begin(); it != object.end();) {
    it = it->is_null() ? object.erase(it) : std::next(it);
  }
  return object;
}

// Inverse of cursor_value(): 42 becomes the URL-safe base64 of "seq:42".
std::string cursor_text(std::int64_t seq) {
  return common::base64::encode_url(common::as_bytes("seq:" + std::to_string(seq)));
}

std::optional<std::int64_t> cursor_value(const std::string& text) {
  auto bytes = common::base64::decode_url(text);
  if (!bytes.ok()) return std::nullopt;
  std::string_view decoded = common::as_text(*bytes);
  // Four characters of prefix plus at most 18 digits make 22, and 18 digits always fit in an
  // int64, so the loop below can't overflow. Exactly 4 would mean no digits.
  if (!decoded.starts_with("seq:") || decoded.size() == 4 || decoded.size() > 22)
    return std::nullopt;
  std::int64_t value = 0;
  for (char c : decoded.substr(4)) {
    // Refuses signs as well, so a decoded cursor is never negative.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace devserver::routes

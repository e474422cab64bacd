// Helpers of the route handlers: JSON answers, error answers, the bearer check, body parsing and
// the checks of wire values.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>

#include "devserver/store.h"
#include "routes/routes.h"

namespace devserver::routes {

void reply_json(httplib::Response& res, int status, const Json& body);
// {"errors":{"detail": detail}} with the status.
void reply_error(httplib::Response& res, int status, const std::string& detail);
// A failure of the store: 500, logged.
void reply_store_error(httplib::Response& res, const common::Error& error);

// The signed-in user; answers 401 and gives nullopt when the bearer header is missing or dead.
std::optional<std::string> require_user(Context& context, const httplib::Request& req,
                                        httplib::Response& res);
// Like require_user, but a request without any Authorization header is anonymous (the outer
// optional is set, the inner empty). A bad header still answers 401.
std::optional<std::optional<std::string>> optional_user(Context& context,
                                                        const httplib::Request& req,
                                                        httplib::Response& res);

// The body as a JSON object; answers 400 and gives nullopt otherwise.
std::optional<Json> object_body(const httplib::Request& req, httplib::Response& res);

bool is_uuid(const Json& value);
bool is_time(const Json& value);
bool is_one_of(const Json& value, std::initializer_list<const char*> allowed);
// Absent, or a string.
bool optional_string(const Json& object, const char* key);
// Absent, null, or satisfying the check.
template <class Check>
bool optional_value(const Json& object, const char* key, Check check) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() || check(*it);
}

// Drops the members whose value is null, as absent optionals.
Json without_nulls(Json object);

// Page cursors: opaque URL-safe texts for a sequence number.
std::string cursor_text(std::int64_t seq);
std::optional<std::int64_t> cursor_value(const std::string& text);

}  // namespace devserver::routes

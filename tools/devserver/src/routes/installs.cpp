// Installs: POST /installs records a launch of an installation, signed in or not.
#include "routes/support.h"

namespace devserver::routes {

// Validates the install object and upserts a record of it, tied to the user when the request
// carries a valid token.
void add_install_routes(Router& router, Context& context) {
  router.post("/installs", [&context](const httplib::Request& req, httplib::Response& res) {
    auto user = optional_user(context, req, res);
    // The outer optional is empty when a bad token has already been answered; an anonymous request
    // goes on with an empty inner one.
    if (!user) return;
    auto body = object_body(req, res);
    if (!body) return;
    const Json install = body->value("install", Json());
    bool valid =
        install.is_object() && is_uuid(install.value("id", Json())) &&
        is_one_of(install.value("os", Json()), {"macos", "windows", "linux", "ios", "android"}) &&
        is_one_of(install.value("platform", Json()), {"desktop", "extension", "mobile"}) &&
        install.value("version", Json()).is_string();
    if (!valid) return reply_error(res, 422, "invalid install");
    // Copying just the four checked fields keeps extra ones sent by the client out of the store.
    Json record = {{"id", install["id"]},
                   {"os", install["os"]},
                   {"platform", install["platform"]},
                   {"version", install["version"]}};
    auto stored = context.store.upsert_install(*user, record);
    if (!stored.ok()) return reply_store_error(res, stored.error());
    reply_json(res, 200, *stored);
  });
}

}  // namespace devserver::routes

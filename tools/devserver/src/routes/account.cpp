// The account: GET /account gives the profile, PUT /account changes its given members.
#include "routes/support.h"

namespace devserver::routes {
namespace {

// Only the listed text members, each a string (locale "en" or "ja"); null members are ignored.
std::optional<Json> checked_changes(const Json& body) {
  Json changes = Json::object();
  for (const char* key : {"bio", "family_name", "given_name", "locale", "time_zone", "username"}) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    changes[key] = *it;
  }
  if (changes.contains("locale") && !is_one_of(changes["locale"], {"en", "ja"}))
    return std::nullopt;
  return changes;
}

}  // namespace

void add_account_routes(Router& router, Context& context) {
  router.get("/account", [&context](const httplib::Request& req, httplib::Response& res) {
    auto user = require_user(context, req, res);
    if (!user) return;
    auto profile = context.store.profile(*user);
    if (!profile.ok()) return reply_store_error(res, profile.error());
    reply_json(res, 200, *profile);
  });

  router.put("/account", [&context](const httplib::Request& req, httplib::Response& res) {
    auto user = require_user(context, req, res);
    if (!user) return;
    auto body = object_body(req, res);
    if (!body) return;
    auto changes = checked_changes(*body);
    if (!changes) return reply_error(res, 422, "invalid account fields");
    auto profile = context.store.update_profile(*user, *changes);
    if (!profile.ok()) return reply_store_error(res, profile.error());
    reply_json(res, 200, *profile);
  });
}

}  // namespace devserver::routes

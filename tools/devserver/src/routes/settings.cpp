// Settings: GET /settings lists the user's synced settings; PUT /settings merges sent ones (the
// newer updated_at wins per kind) and answers with all of them.
#include "routes/support.h"

namespace devserver::routes {
namespace {

// Reads and merges settings per user through the store, which supplies the body of both answers. A
// PUT validates the whole list before the merge, so one invalid setting means that none of the
// list is merged. The contents of value are not checked here, merely its presence.
bool valid_setting(const Json& setting) {
  return setting.is_object() &&
         is_one_of(setting.value("kind", Json()),
                   {"answer_mode", "session_budget", "voices", "review_reminder"}) &&
         is_time(setting.value("updated_at", Json())) && setting.contains("value");
}

}  // namespace

void add_settings_routes(Router& router, Context& context) {
  router.get("/settings", [&context](const httplib::Request& req, httplib::Response& res) {
    auto user = require_user(context, req, res);
    if (!user) return;
    auto settings = context.store.settings(*user);
    if (!settings.ok()) return reply_store_error(res, settings.error());
    reply_json(res, 200, *settings);
  });

  router.put("/settings", [&context](const httplib::Request& req, httplib::Response& res) {
    auto user = require_user(context, req, res);
    if (!user) return;
    auto body = object_body(req, res);
    if (!body) return;
    const Json sent = body->value("settings", Json());
    if (!sent.is_array()) return reply_error(res, 422, "expected settings");
    std::vector<Json> settings;
    for (const Json& setting : sent) {
      if (!valid_setting(setting)) return reply_error(res, 422, "invalid setting");
      // Rebuilding the object from three fields keeps other keys sent by the client from reaching
      // the store.
      settings.push_back({{"kind", setting["kind"]},
                          {"updated_at", setting["updated_at"]},
                          {"value", setting["value"]}});
    }
    auto merged = context.store.merge_settings(*user, settings);
    if (!merged.ok()) return reply_store_error(res, merged.error());
    reply_json(res, 200, *merged);
  });
}

}  // namespace devserver::routes

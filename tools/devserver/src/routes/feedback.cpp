// Feedback: POST /feedback files a report on a dictionary entry the backend knows.
#include "routes/support.h"

namespace devserver::routes {

// Requires a signed-in user, checks the report, looks up the entry it names and stores the report
// together with that entry. The lookup must follow validation, which ensures that entry_id is a
// UUID string.
void add_feedback_routes(Router& router, Context& context) {
  router.post("/feedback", [&context](const httplib::Request& req, httplib::Response& res) {
    auto user = require_user(context, req, res);
    if (!user) return;
    auto body = object_body(req, res);
    if (!body) return;
    // Dropping nulls lets a report with null notes pass as if notes were absent.
    Json report = without_nulls(body->value("feedback_report", Json::object()));
    bool valid =
        report.is_object() && is_uuid(report.value("entry_id", Json())) &&
        is_one_of(report.value("issue", Json()), {"definition", "pronunciation", "pos", "example",
                                                  "spelling", "audio", "understanding", "other"}) &&
        optional_string(report, "notes");
    if (!valid) return reply_error(res, 422, "invalid feedback report");
    auto entry = context.store.entry(report["entry_id"]);
    if (!entry.ok()) return reply_store_error(res, entry.error());
    // An id without an entry is the client's mistake and gives 422, while a failed lookup gives
    // 500.
    if (!*entry) return reply_error(res, 422, "unknown entry");
    auto stored = context.store.add_feedback(*user, report, **entry);
    if (!stored.ok()) return reply_store_error(res, stored.error());
    reply_json(res, 201, *stored);
  });
}

}  // namespace devserver::routes

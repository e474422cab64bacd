// Crash reports: POST /crash takes one report as the program's crash-report client sends it
// (an object with an event id, a level, the release and the exception values) and stores it;
// GET /__dev/crash-reports lists what was stored, for tests driving the executable.
#include "routes/support.h"

namespace devserver::routes {
namespace {

bool valid_report(const Json& report) {
  return report.is_object() && report.value("event_id", Json()).is_string() &&
         is_one_of(report.value("level", Json()), {"error", "fatal"}) &&
         report.value("release", Json()).is_string() &&
         report.value("tags", Json::object()).is_object() &&
         report.value("exception", Json()).is_object() &&
         report["exception"].value("values", Json()).is_array();
}

}  // namespace

void add_crash_report_routes(httplib::Server& server, Context& context) {
  server.Post("/crash", [&context](const httplib::Request& req, httplib::Response& res) {
    auto body = object_body(req, res);
    if (!body) return;
    if (!valid_report(*body)) return reply_error(res, 422, "invalid crash report");
    if (auto stored = context.store.add_crash_report(*body); !stored.ok()) {
      return reply_store_error(res, stored.error());
    }
    reply_json(res, 200, {{"id", (*body)["event_id"]}});
  });
  server.Get("/__dev/crash-reports", [&context](const httplib::Request&, httplib::Response& res) {
    auto reports = context.store.crash_reports();
    if (!reports.ok()) return reply_store_error(res, reports.error());
    reply_json(res, 200, Json{{"reports", *reports}});
  });
}

}  // namespace devserver::routes

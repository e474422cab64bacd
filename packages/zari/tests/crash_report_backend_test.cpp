// The crash-report client's HTTP transport posting to the development backend, which stores the
// reports and lists them.
#include <gtest/gtest.h>

#include "common/crash_report.h"
#include "devserver/server.h"

namespace {

TEST(CrashReportBackend, ReportsArePostedAsJsonAndListedByTheBackend) {
  auto server = devserver::Server::start({});
  ASSERT_TRUE(server.ok()) << server.error().chain();
  {
    // The inner block ends the guard while the server is still running.
    common::crash_report::Options options;
    options.release = "v0.1.0-linux";
    options.tags = {{"mode", "sync-once"}};
    options.transport = common::crash_report::http_transport((*server)->origin() + "/crash");
    common::crash_report::Guard guard = common::crash_report::init(options);
    auto& hub = common::crash_report::current();
    // The tag set inside the scope is added to those from the options, so the report is expected
    // to carry both.
    hub.push_scope();
    hub.set_tag("sync.subsystem", "dictionaries");
    const std::string id = hub.capture_error(common::Error("disk full").context("installing"));
    hub.pop_scope();
    // Waits up to 20 seconds for the queued report to be delivered; reading the store before that
    // could find it empty.
    ASSERT_TRUE(hub.flush(std::chrono::seconds(20)));
    const auto reports = (*server)->store().crash_reports();
    ASSERT_TRUE(reports.ok());
    ASSERT_EQ(reports->size(), 1u);
    const auto& report = reports->front();
    EXPECT_EQ(report["event_id"], id);
    EXPECT_EQ(report["release"], "v0.1.0-linux");
    EXPECT_EQ(report["level"], "error");
    EXPECT_EQ(report["tags"],
              (nlohmann::json{{"mode", "sync-once"}, {"sync.subsystem", "dictionaries"}}));
    // The chain is listed from the outside in: the context "installing" comes first, then its
    // cause "disk full".
    EXPECT_EQ(report["exception"]["values"][0]["value"], "installing");
    EXPECT_EQ(report["exception"]["values"][1]["value"], "disk full");
  }
}

}  // namespace

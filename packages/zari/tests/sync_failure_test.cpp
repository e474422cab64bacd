// Failure reporting of sync steps: transient failures logged and spooled only, lasting ones also
// sent to crash reporting once with their area; the spool failing; no secret in any output.
#include <gtest/gtest.h>

#include "darurored/endpoints.h"
#include "darurored/error.h"
#include "darurored/http/client.h"
#include "darurored/testing.h"
#include "flash_test_db.h"
#include "sync_test_support.h"
#include "zari/sync/failure.h"

namespace zari::sync {
namespace {

using testing::CrashCapture;
using testing::LogCapture;
using testing::TestDb;

common::Error kesto(std::uint16_t status) {
  return darurored::error::kesto_error({nlohmann::json{{"errors", "x"}}, status});
}

nlohmann::json spooled_props(const TestDb& db) {
  auto connection = db.pool()->get();
  EXPECT_TRUE(connection.ok());
  auto rows =
      (*connection)
          ->query_all("SELECT name, props FROM event_spool ORDER BY id",
                      [](const sqlite::Row& row) { return std::pair(row.text(0), row.text(1)); });
  EXPECT_TRUE(rows.ok());
  EXPECT_EQ(rows->size(), 1u);
  if (rows->size() != 1) return nullptr;
  EXPECT_EQ(rows->front().first, "sync.fail");
  return nlohmann::json::parse(rows->front().second);
}

TEST(ReportFailure, TransientFailuresAreLoggedAndSpooledButNotReported) {
  struct Case {
    const char* name;
    common::Error error;
    bool transient;
  };
  const Case cases[] = {
      {"429", kesto(429), true},
      {"502", kesto(502), true},
      {"503", kesto(503), true},
      {"504", kesto(504), true},
      {"500", kesto(500), false},
      {"404", kesto(404), false},
      {"connect failure wrapped in context",
       darurored::http::make_error(darurored::http::ErrorKind::kRequest,
                                   "http://127.0.0.1:9/api/cards", "Connection refused", true)
           .context("pushing card c-1")
           .context("card push"),
       true},
      {"body read failure",
       darurored::http::make_error(darurored::http::ErrorKind::kBody, "u", "eof"), true},
      {"local database error", common::Error("database is locked").context("listing cards"), false},
  };
  TestDb db;
  ASSERT_TRUE(db.pool()) << "the test database did not open";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.exec("DELETE FROM event_spool");
    CrashCapture crashes;
    LogCapture log;
    report_failure(db.pool(), "cards", c.error);

    const std::string chain = c.error.chain();
    const auto lines = log.matching("zari::sync");
    ASSERT_EQ(lines.size(), 1u) << log.all();
    EXPECT_EQ(lines[0], c.transient ? "warning zari::sync sync cards unreachable: " + chain
                                    : "error zari::sync sync cards error: " + chain);
    EXPECT_EQ(
        spooled_props(db),
        (nlohmann::json{{"error", chain}, {"subsystem", "cards"}, {"transient", c.transient}}));

    const auto reports = crashes.reports();
    if (c.transient) {
      EXPECT_TRUE(reports.empty());
      continue;
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].tags.at("sync.subsystem"), "cards");
    EXPECT_EQ(reports[0].tags.at("mode"), "test");
    EXPECT_EQ(reports[0].level, "error");
    std::vector<std::string> messages;
    for (const auto& link : c.error.links()) messages.push_back(link.message);
    EXPECT_EQ(reports[0].messages, messages);
  }
}

TEST(ReportFailure, TheAreaTagStaysInTheScopeOfItsOwnReport) {
  TestDb db;
  ASSERT_TRUE(db.pool()) << "the test database did not open";
  CrashCapture crashes;
  report_failure(db.pool(), "settings", kesto(500));
  (void)common::crash_report::current().capture_message("later");
  const auto reports = crashes.reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].tags.at("sync.subsystem"), "settings");
  EXPECT_EQ(reports[1].tags.count("sync.subsystem"), 0u);
}

TEST(ReportFailure, AFailingSpoolIsLoggedAndTheReportIsStillMade) {
  TestDb db;
  ASSERT_TRUE(db.pool()) << "the test database did not open";
  db.exec("DROP TABLE event_spool");
  CrashCapture crashes;
  LogCapture log;
  report_failure(db.pool(), "dictionaries", common::Error("disk I/O error"));
  EXPECT_EQ(log.matching("warning zari::track track sync.fail: ").size(), 1u) << log.all();
  ASSERT_EQ(crashes.reports().size(), 1u);
  EXPECT_EQ(crashes.reports()[0].tags.at("sync.subsystem"), "dictionaries");
}

TEST(ReportFailure, WithoutCrashReportingTheLogAndTheEventStillHappen) {
  TestDb db;
  ASSERT_TRUE(db.pool()) << "the test database did not open";
  ASSERT_FALSE(common::crash_report::current().is_active());
  LogCapture log;
  report_failure(db.pool(), "cards", kesto(500));
  EXPECT_EQ(log.matching("error zari::sync sync cards error: ").size(), 1u);
  EXPECT_EQ(spooled_props(db)["transient"], false);
}

TEST(ReportFailure, NoSecretOfAnHttpErrorChainReachesTheLogTheSpoolOrTheReport) {
  TestDb db;
  ASSERT_TRUE(db.pool()) << "the test database did not open";
  CrashCapture crashes;
  LogCapture log;
  // A lasting failure (401), so that it reaches crash reporting too; the body echoes secrets.
  const common::Error error =
      darurored::error::kesto_error(
          {nlohmann::json{{"token", "tok-SECRET"}, {"verifier", "V3R1F13R"}}, 401})
          .context("POST https://ada:hunter2@api.example.com/sessions?code=C0DE-123&x=1")
          .context("Authorization: Bearer tok-SECRET rejected");
  report_failure(db.pool(), "cards", error);

  const std::string event = spooled_props(db).dump();
  const auto reports = crashes.reports();
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = common::crash_report::to_json(reports[0]).dump();
  for (const std::string& output : {log.all(), event, report}) {
    for (const char* secret : {"hunter2", "ada:", "C0DE-123", "tok-SECRET", "V3R1F13R"}) {
      EXPECT_EQ(output.find(secret), std::string::npos) << secret << " in " << output;
    }
    EXPECT_NE(output.find("api.example.com/sessions"), std::string::npos) << output;
    EXPECT_NE(output.find("[redacted]"), std::string::npos) << output;
  }
}

TEST(ReportFailure, ARealClientChainKeepsNoUserPartOrTokenInTheLogOrTheSpool) {
  TestDb db;
  ASSERT_TRUE(db.pool()) << "the test database did not open";
  // Nothing listens on port 1: the client's own connect error names the URL it tried.
  darurored::testing::set_api_url("http://ada:hunter2@127.0.0.1:1/api");
  auto answer = darurored::get_settings("tok-SECRET");
  darurored::testing::set_api_url(std::nullopt);
  ASSERT_FALSE(answer.ok());
  LogCapture log;
  report_failure(db.pool(), "settings", answer.error());
  const std::string event = spooled_props(db).dump();
  for (const std::string& output : {log.all(), event}) {
    EXPECT_EQ(output.find("hunter2"), std::string::npos) << output;
    EXPECT_EQ(output.find("tok-SECRET"), std::string::npos) << output;
    EXPECT_NE(output.find("127.0.0.1"), std::string::npos) << output;
  }
}

TEST(FailureCause, TellsNoConnectionARefusalAndACutTransferApart) {
  namespace http = darurored::http;
  const std::pair<common::Error, FailureCause> cases[] = {
      {http::make_error(http::ErrorKind::kRequest, "u", "Couldn't connect to server", true)
           .context("downloading the dictionary artifact"),
       FailureCause::Offline},
      {kesto(503).context("downloading the dictionary artifact"), FailureCause::Refused},
      {kesto(404), FailureCause::Refused},
      {http::make_error(http::ErrorKind::kStatus, "u", "status 403"), FailureCause::Refused},
      {http::make_error(http::ErrorKind::kBody, "u", "Transferred a partial file"),
       FailureCause::Interrupted},
      {http::make_error(http::ErrorKind::kRequest, "u", "Operation timed out"),
       FailureCause::Interrupted},
      {common::Error("artifact is not a complete zstd stream"), FailureCause::Other},
  };
  for (const auto& [error, cause] : cases) {
    EXPECT_EQ(failure_cause(error), cause) << error.chain();
  }
}

}  // namespace
}  // namespace zari::sync

// The crash-report client: secrets scrubbed from every text, scopes that keep a tag to their own
// reports, an inactive hub capturing nothing, and the report a fatal signal leaves for the next
// start.
#include "common/crash_report.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace common::crash_report {
namespace {

// Tests the crash-report client first as a plain text scrubber, then as a hub with reports
// collected in memory, then across a process that dies from a signal. The hub behind current() is
// shared by the whole process, so each guard in the parent lives in an inner block and the hub is
// inactive again before the next test. Reports are read from the transport after the guard is
// gone.
TEST(CrashReportScrub, RemovesCredentialsAndSignInSecretsButKeepsTheRest) {
  // Each pair is a text and what scrub must return for it. The token with an escaped quote must be
  // removed to its real end, not to the first quote. Other rows guard against removing too much:
  // "code 42" has no equals sign, and in "barcode=7" the key is only the tail of a longer word.
  const std::pair<const char*, const char*> cases[] = {
      {"Authorization: Bearer abc.DEF-123", "Authorization: [redacted]"},
      {R"({"Authorization":"Bearer abc"})", R"({"Authorization":"[redacted]"})"},
      {"sent bearer tok_123/x= twice", "sent bearer [redacted] twice"},
      {"GET https://ada:pw@api.example.com/a failed",
       "GET https://[redacted]@api.example.com/a failed"},
      {"nemlo://auth?code=C0DE&state=S7", "nemlo://auth?code=[redacted]&state=[redacted]"},
      {"POST /sessions body code=abc&verifier=v1 x",
       "POST /sessions body code=[redacted]&verifier=[redacted] x"},
      {R"(answer {"token":"t\"1","user":"ada"})", R"(answer {"token":"[redacted]","user":"ada"})"},
      {R"({"code": "123", "verifier":"v"})", R"({"code": "[redacted]", "verifier":"[redacted]"})"},
      {"request failed with status 503 Service Unavailable {\"errors\":\"x\"}",
       "request failed with status 503 Service Unavailable {\"errors\":\"x\"}"},
      {"error code 42 in barcode=7", "error code 42 in barcode=7"},
      {"no account for ada.l+x@example.co.uk", "no account for [redacted]"},
      {"https://api.example.com/cards/1?since=2026", "https://api.example.com/cards/1?since=2026"},
  };
  for (const auto& [text, scrubbed] : cases) EXPECT_EQ(scrub(text), scrubbed) << text;
}

TEST(CrashReportHub, CapturesNothingUntilStartedAndTagsOnlyItsScope) {
  ASSERT_FALSE(current().is_active());
  EXPECT_EQ(current().capture_message("before"), "");

  // The test holds its own reference, so the recorded reports outlive the options and the guard.
  auto transport = std::make_shared<RecordingTransport>();
  {
    Options options;
    options.release = release_name("1.2.3", "linux");
    options.tags = {{"mode", "gui"}};
    options.transport = transport;
    Guard guard = init(options);
    ASSERT_TRUE(current().is_active());
    // The tag is set between push and pop, so the first report carries both tags and the second
    // only the "mode" tag from the options.
    current().push_scope();
    current().set_tag("sync.subsystem", "cards");
    const std::string id =
        current().capture_error(Error("Bearer s3cret rejected").context("pushing card"));
    current().pop_scope();
    EXPECT_EQ(id.size(), 32u);
    current().capture_message("later", "fatal");
    // Flushing before the block ends means the checks below don't depend on what destroying the
    // guard does with waiting reports.
    ASSERT_TRUE(current().flush(std::chrono::seconds(10)));
  }
  EXPECT_FALSE(current().is_active());

  const auto reports = transport->reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].release, "v1.2.3-linux");
  EXPECT_EQ(reports[0].tags, (Tags{{"mode", "gui"}, {"sync.subsystem", "cards"}}));
  // Messages run from the outermost context to the root cause, so the scrubbed secret is at index
  // 1 here and in the JSON values below.
  EXPECT_EQ(reports[0].messages,
            (std::vector<std::string>{"pushing card", "Bearer [redacted] rejected"}));
  EXPECT_EQ(reports[1].tags, (Tags{{"mode", "gui"}}));
  EXPECT_EQ(reports[1].level, "fatal");
  const nlohmann::json sent = to_json(reports[0]);
  EXPECT_EQ(sent["exception"]["values"][1]["value"], "Bearer [redacted] rejected");
  EXPECT_EQ(sent["tags"]["sync.subsystem"], "cards");
}

TEST(CrashReportHub, AFatalSignalLeavesAReportThatTheNextStartSends) {
  // The process ID keeps runs at the same time apart; since IDs are reused, leftovers in a
  // directory of that name are removed first.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("nemlo-crash-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);

  // The signal has to kill a process, so a child takes it. The child's transport lives in its own
  // memory, which leaves the crash directory as the only way a report can reach the parent.
  const pid_t child = ::fork();
  if (child == 0) {
    Options options;
    options.release = "v9.9.9-linux";
    options.transport = std::make_shared<RecordingTransport>();
    options.crash_dir = dir;
    options.install_handlers = true;
    Guard guard = init(options);
    std::raise(SIGABRT);
    ::_exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // This fails if the handler swallows the signal or exits normally: after writing the report, the
  // process must still die from SIGABRT.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  ASSERT_TRUE(std::filesystem::exists(dir / "pending-crash.json"));

  auto transport = std::make_shared<RecordingTransport>();
  {
    // A second start on the same directory, with a different release so that the report shows
    // which one it was stamped with.
    Options options;
    options.release = "v10.0.0-linux";
    options.transport = transport;
    options.crash_dir = dir;
    Guard guard = init(options);
    ASSERT_TRUE(current().flush(std::chrono::seconds(10)));
  }
  const auto reports = transport->reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].level, "fatal");
  EXPECT_EQ(reports[0].release, "v9.9.9-linux");  // the release that crashed
  EXPECT_EQ(reports[0].messages, (std::vector<std::string>{"fatal signal 6"}));
  // The file must be gone once its report is sent, or a further start would find it again.
  EXPECT_FALSE(std::filesystem::exists(dir / "pending-crash.json"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace common::crash_report

// The real executable in its headless modes, against the development backend, with HOME in a
// temporary folder: exit codes, the log file's lines, the agent's ticks and its stopping.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "artifact_builder.h"
#include "autostart.h"
#include "devserver/server.h"
#include "nemlo/build_settings.h"
#include "process.h"
#include "sqlite/connection.h"
#include "support.h"
#include "zari/account.h"
#include "zari/db.h"
#include "zari/dict/schema.h"
#include "zari/track.h"

namespace {

using namespace std::chrono_literals;
using nemlo_test::Child;
using nemlo_test::eventually;

// The captured parts of one log line, all as text. log_lines() fills the fields by position, so
// their order must stay that of the groups in its pattern.
struct LogLine {
  std::string pid;
  std::string mode;
  std::string level;
  std::string target;
  std::string message;
};

// Gives each test its own backend, home folder and child environment. env_ is read at every
// start(), so a test may change it between two runs; files under home_ and the backend's state
// carry over from one run to the next within a test.
class Executable : public ::testing::Test {
 protected:
  void SetUp() override {
    devserver::Options options;
    options.database = (temp_.path() / "devserver.db").string();
    auto started = devserver::Server::start(options);
    ASSERT_TRUE(started.ok()) << started.error().chain();
    server_ = std::move(started).value();
    home_ = temp_.path() / "home";
    // Only the home folder is made here. The data folder below it is left to the program, whose
    // way of creating it is under test.
    std::filesystem::create_directory(home_);
    serve_dictionary();
    env_ = {{"HOME", home_.string()},
            {"PATH", "/usr/bin:/bin"},
            {"NEMLO_TEST_BACKEND", server_->origin()}};
  }

  // An artifact holding the schema and a checkpoint per language but no entries: enough for the
  // dictionary step to provision and then find nothing to sync.
  void serve_dictionary() {
    const auto plain = temp_.path() / "artifact.db";
    {
      // The inner block ends the connection's life before the file is read back as raw bytes.
      auto db = sqlite::Connection::open(plain.string());
      ASSERT_TRUE(db.ok()) << db.error().chain();
      ASSERT_TRUE(db->execute(zari::dict::schema::script()).ok());
      ASSERT_TRUE(db->execute("INSERT INTO languages (name, synced_at, synced_id) VALUES "
                              "('eng', 1700000000000000, '00000000-0000-4000-8000-000000000001'), "
                              "('jpn', 1700000000000000, '00000000-0000-4000-8000-000000000002')")
                      .ok());
    }
    const std::string bytes = nemlo_test::read_text(plain);
    auto sealed = nemlo::artifact::seal_bytes(common::as_bytes(bytes));
    ASSERT_TRUE(sealed.ok()) << sealed.error().chain();
    server_->dictionary().set_artifact_bytes(
        std::string(sealed->begin(), sealed->end()), common::Uuid::random_v4(),
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
  }

  // Repeats the program's own rule for a HOME without XDG_DATA_HOME; if that rule changes, this
  // path must change with it or the tests look in the wrong place.
  std::filesystem::path data_dir() const { return home_ / ".local/share/nemlo"; }
  std::filesystem::path log_file() const { return data_dir() / "log/nemlo.log"; }

  Child start(const std::vector<std::string>& args) { return Child(NEMLO_EXECUTABLE, args, env_); }

  // A run that outlasts the limit is recorded as a failure, and a default Exit is returned so that
  // callers can still read its fields.
  nemlo_test::Exit run(const std::vector<std::string>& args) {
    Child child = start(args);
    auto exit = child.wait(120s);
    EXPECT_TRUE(exit.has_value()) << "still running";
    return exit.value_or(nemlo_test::Exit{});
  }

  // Every line of the log, each checked against the layout.
  std::vector<LogLine> log_lines() const {
    // Static because the polling tests read the whole log again and again. "12:00:05 4711
    // sync-once [ERROR] [a::b] some text" gives pid "4711", mode "sync-once", level "ERROR",
    // target "a::b" and message "some text"; the time is checked but not kept.
    static const std::regex layout(
        R"(^\d\d:\d\d:\d\d (\d+) (\S+) \[([A-Z]+)\] \[([^\]]+)\] (.*)$)");
    std::vector<LogLine> lines;
    for (const std::string& text : nemlo_test::lines_of(nemlo_test::read_text(log_file()))) {
      std::smatch parts;
      if (!std::regex_match(text, parts, layout)) {
        // Not fatal, so the remaining lines are still parsed. A message with a line break in it
        // would show up here too, as its second part lacks the layout.
        ADD_FAILURE() << "not a log line: " << text;
        continue;
      }
      lines.push_back({parts[1], parts[2], parts[3], parts[4], parts[5]});
    }
    return lines;
  }

  // The number of log lines whose message starts with `prefix`.
  std::size_t count_lines(std::string_view prefix) const {
    std::size_t count = 0;
    // rfind at position 0 is a starts-with test, and each match adds one. A short prefix also
    // counts longer messages: "sync agent tick" would take in "sync agent tick complete", so the
    // agent tests count the completion line.
    for (const LogLine& line : log_lines()) count += line.message.rfind(prefix, 0) == 0;
    return count;
  }

  // Signs a user of the development backend in on this installation: the account row holds the
  // backend's user and a session token of it.
  void sign_in(const std::string& email) {
    // The user comes first because both the session and the local account row refer to its id.
    auto user = server_->store().create_user(email, "reader");
    ASSERT_TRUE(user.ok());
    auto token = server_->store().create_session(*user);
    ASSERT_TRUE(token.ok());
    // The program has not run yet, so its data folder has to be made here before the databases are
    // opened in it.
    ASSERT_TRUE(nemlo_lib_test_create_dirs(data_dir()));
    auto pool = zari::db::init_device(data_dir(), 1);
    ASSERT_TRUE(pool.ok()) << pool.error().chain();
    // Kept so that the crash report test can check that the token is in none of the reports.
    token_ = *token;
    auto account = zari::account::create_account(*pool, {*user, email, "reader", *token});
    ASSERT_TRUE(account.ok()) << account.error().chain();
  }

  static bool nemlo_lib_test_create_dirs(const std::filesystem::path& dir) {
    // The error code decides, not the return value: create_directories also returns false when the
    // folder is already there, which is fine here.
    std::error_code failure;
    std::filesystem::create_directories(dir, failure);
    return !failure;
  }

  // Declared first and so destroyed last: the server, whose database lies in this folder, is gone
  // before the folder is.
  nemlo_test::TempDir temp_;
  std::unique_ptr<devserver::Server> server_;
  std::filesystem::path home_;
  std::map<std::string, std::string> env_;
  std::string token_;  // the signed-in session's bearer token
};

// `expected` occurs in `lines` in this order (other lines may stand between), as target+message.
void expect_in_order(const std::vector<LogLine>& lines,
                     const std::vector<std::pair<std::string, std::string>>& expected) {
  // The index of the next expected entry; it moves only on a match. For expected A, B the log A,
  // x, B takes it 0, 1, 1, 2 and passes, while B, A leaves it at 1 and B is reported missing.
  std::size_t at = 0;
  for (const LogLine& line : lines) {
    if (at < expected.size() && line.target == expected[at].first &&
        line.message == expected[at].second) {
      ++at;
    }
  }
  if (at < expected.size()) {
    std::string shown;
    for (const LogLine& line : lines) shown += "[" + line.target + "] " + line.message + "\n";
    ADD_FAILURE() << "missing in order: [" << expected[at].first << "] " << expected[at].second
                  << "\nlog:\n"
                  << shown;
  }
}

// A path that can't be read gives 0, which no expected mode equals, so a missing file fails the
// comparison instead of passing unnoticed. The mask drops the file type bits.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

constexpr const char* kSync = "nemlo_lib::modes::sync";
constexpr const char* kReplicator = "zari::flash::replicator";

TEST_F(Executable, SyncOnceAsGuestExitsZeroWithItsLinesInAPrivateDataDir) {
  auto exit = run({"--sync-once"});
  EXPECT_EQ(exit.code, 0) << exit.err;
  const auto lines = log_lines();
  ASSERT_FALSE(lines.empty());
  // One pid and one mode throughout: the whole log comes from this single run.
  for (const LogLine& line : lines) {
    EXPECT_EQ(line.mode, "sync-once");
    EXPECT_EQ(line.pid, lines.front().pid);
  }
  expect_in_order(lines, {{kSync, "sync once starting"},
                          {kSync, "sync progress: CardsStarted"},
                          {kReplicator, "no account for card sync"},
                          {kSync, "sync progress: CardsCompleted"},
                          {kSync, "sync once complete"}});
  // expect_in_order allows further lines after the last match, so the end of the log is checked on
  // its own.
  EXPECT_EQ(lines.back().message, "sync once complete");
  EXPECT_EQ(mode_of(data_dir()), 0700u);
  EXPECT_EQ(mode_of(data_dir() / "log"), 0700u);
  EXPECT_EQ(mode_of(log_file()), 0600u);
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "user.db"));
}

// A data folder left open to others (0755) by an older installation is closed at start, and
// every file the program creates in it is the owner's alone, whatever the umask lets through.
TEST_F(Executable, ClosesAnOpenDataDirAndCreatesEveryFileOwnerOnly) {
  std::filesystem::create_directories(data_dir());
  ::chmod(data_dir().c_str(), 0755);
  // The child inherits this umask, under which a file requested as 0666 would come out as 0644;
  // 0600 below must then be the program's own doing. The umask belongs to the whole test process,
  // so it is put back after the run.
  const mode_t umask_before = ::umask(022);
  auto exit = run({"--sync-once"});
  ::umask(umask_before);
  EXPECT_EQ(exit.code, 0) << exit.err;
  EXPECT_EQ(mode_of(data_dir()), 0700u);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_dir())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(mode_of(entry.path()), 0600u) << entry.path();
  }
  // Without a lower bound the loop would also pass on a folder with no files in it.
  EXPECT_GE(files, 3u) << "user.db, dictionary.db and the log at least";
}

TEST_F(Executable, SyncOnceSignedInSyncsCardsReviewsAndParameters) {
  sign_in("reader@example.com");
  auto exit = run({"--sync-once"});
  EXPECT_EQ(exit.code, 0) << exit.err;
  expect_in_order(log_lines(), {{kSync, "sync once starting"},
                                {kSync, "sync progress: CardsStarted"},
                                {kReplicator, "cards synced"},
                                {kSync, "sync progress: CardsPulled"},
                                {kReplicator, "reviews synced"},
                                {kReplicator, "fsrs parameters synced"},
                                {kSync, "sync progress: CardsCompleted"},
                                {kSync, "sync once complete"}});
  bool authorized = false;
  for (const auto& request : server_->requests()) {
    authorized = authorized || request.header("Authorization").has_value();
  }
  EXPECT_TRUE(authorized);
}

TEST_F(Executable, SyncOnceWithTheBackendDownStillExitsZero) {
  sign_in("offline@example.com");
  devserver::Fault outage = devserver::Fault::answer(503);
  outage.times = -1;
  server_->faults().add("*", "/api/*", outage);
  auto exit = run({"--sync-once"});
  EXPECT_EQ(exit.code, 0) << exit.err;
  // A 503 counts as an unreachable backend: it is logged, the pass still runs to its end, and the
  // exit code stays zero.
  EXPECT_GE(count_lines("sync cards unreachable"), 1u);
  EXPECT_EQ(count_lines("sync once complete"), 1u);
}

TEST_F(Executable, SyncOnceSendsAFailingEventBatchOncePerHalf) {
  sign_in("events@example.com");
  {
    // The event is stored before the executable starts, so its first flush already has something
    // to send. The block lets go of the pool before the run.
    auto pool = zari::db::init_device(data_dir(), 1);
    ASSERT_TRUE(pool.ok()) << pool.error().chain();
    zari::track::track(*pool, "card.create", {{"card_id", "c1"}});
  }
  devserver::Fault refused = devserver::Fault::answer(500);
  refused.times = -1;
  // Only the event upload fails. The other requests are answered as usual, so the pass gets
  // through both halves and reaches both flushes.
  server_->faults().add("POST", "/api/e", refused);
  auto exit = run({"--sync-once"});
  EXPECT_EQ(exit.code, 0) << exit.err;
  std::size_t uploads = 0;
  for (const auto& request : server_->requests()) {
    uploads += request.method == "POST" && request.path == "/api/e";
  }
  // The card half's flush, then the dictionary half's: a failed batch waits for the next flush.
  EXPECT_EQ(uploads, 2u);
}

TEST_F(Executable, BothModesExitOneWhenThePoolCannotOpen) {
  std::filesystem::create_directories(data_dir() / "user.db");  // a folder where the file goes
  // Shortens the wait for a connection that can never open.
  env_["NEMLO_TEST_POOL_TIMEOUT_MS"] = "1000";
  for (const auto& [mode, line] : {std::pair{"--sync-once", "sync once failed: "},
                                   std::pair{"--sync-agent", "sync agent db init: "}}) {
    auto exit = run({mode});
    EXPECT_EQ(exit.code, 1) << exit.err;
    // The second run shares the data folder with the first, so only the last line is sure to be
    // its own. The message is compared by its start because the cause follows it.
    const auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, "ERROR");
    EXPECT_EQ(lines.back().message.rfind(line, 0), 0u) << lines.back().message;
  }
}

TEST_F(Executable, NoDataDirIsAPanicInBothModes) {
  // With no XDG_DATA_HOME set here, both remaining sources are emptied, which is the case where
  // data_dir_from finds no folder. Without a folder there is no place for the log either, so the
  // message is looked for on stderr.
  env_["HOME"] = "";
  env_["NEMLO_TEST_PASSWD_HOME"] = "";  // and no user database entry
  for (const char* mode : {"--sync-once", "--sync-agent"}) {
    auto exit = run({mode});
    EXPECT_EQ(exit.code, 101) << mode;
    EXPECT_NE(exit.err.find("Could not determine data dir"), std::string::npos) << exit.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(home_));
}

TEST_F(Executable, AgentWinsInEitherOrderAndTheStopperEndsIt) {
  // An hour between ticks: only the first one falls within the test, so the count of completed
  // ticks stays at exactly one.
  env_["NEMLO_TEST_AGENT_INTERVAL_MS"] = "3600000";
  for (const auto& args : {std::vector<std::string>{"--sync-once", "--sync-agent"},
                           std::vector<std::string>{"--sync-agent", "--sync-once"}}) {
    // Clears the log of the previous round, so that the counts start from zero for the second
    // order of arguments.
    std::filesystem::remove_all(data_dir());
    Child agent = start(args);
    ASSERT_TRUE(eventually([&] { return count_lines("sync agent tick complete") == 1; }, 60s))
        << nemlo_test::read_text(log_file());
    EXPECT_EQ(count_lines("sync once"), 0u);
    EXPECT_EQ(log_lines().front().mode, "sync-agent");
    EXPECT_EQ(nemlo_lib::autostart::stop_agent(data_dir(), NEMLO_EXECUTABLE, 10s),
              nemlo_lib::autostart::StopOutcome::Stopped);
    auto exit = agent.wait(10s);
    ASSERT_TRUE(exit.has_value());
    // The agent is ended by the signal itself, so the exit shows SIGTERM rather than an exit code.
    EXPECT_EQ(exit->signal, SIGTERM);
    EXPECT_EQ(nemlo_lib::autostart::stop_agent(data_dir(), NEMLO_EXECUTABLE, 1s),
              nemlo_lib::autostart::StopOutcome::NotRunning);
  }
}

TEST_F(Executable, AgentTicksAndLivesThroughABackendOutage) {
  sign_in("agent@example.com");
  env_["NEMLO_TEST_AGENT_INTERVAL_MS"] = "200";
  Child agent = start({"--sync-agent"});
  // Two clean ticks first, so that the failures seen later can only come from the outage.
  ASSERT_TRUE(eventually([&] { return count_lines("sync agent tick complete") >= 2; }, 60s));
  EXPECT_EQ(count_lines("sync cards unreachable"), 0u);

  devserver::Fault outage = devserver::Fault::answer(503);
  outage.times = -1;
  server_->faults().add("*", "/api/*", outage);
  // A second failure proves that the agent went on ticking after the first one.
  ASSERT_TRUE(eventually([&] { return count_lines("sync cards unreachable") >= 2; }, 60s));

  server_->faults().clear();
  // Counted after the fault is cleared. A pass under way at that moment may still log a failure
  // for an answer it got before, which is why one more is allowed below.
  const std::size_t failures = count_lines("sync cards unreachable");
  const std::size_t ticks = count_lines("sync agent tick complete");
  // Two more whole passes: the second started after the outage ended, so it must succeed.
  ASSERT_TRUE(
      eventually([&] { return count_lines("sync agent tick complete") >= ticks + 2; }, 60s));
  EXPECT_LE(count_lines("sync cards unreachable"), failures + 1);
  // The last whole pass, from its tick line to its completion line, went through.
  const auto lines = log_lines();
  std::size_t end = lines.size();
  while (end > 0 && lines[end - 1].message != "sync agent tick complete") --end;
  std::size_t begin = end;
  while (begin > 0 && lines[begin - 1].message != "sync agent tick") --begin;
  // Zero would mean that no tick line stands before the completion line.
  ASSERT_GT(begin, 0u);
  for (std::size_t i = begin; i < end; ++i) {
    EXPECT_NE(lines[i].level, "ERROR") << lines[i].message;
    EXPECT_NE(lines[i].message.rfind("sync cards unreachable", 0), 0u);
  }
  // A wait of zero only asks whether the child has ended.
  EXPECT_FALSE(agent.wait(0ms).has_value());  // still running
}

// The crash reports the backend received, as JSON texts.
std::vector<std::string> crash_reports(devserver::Server& server) {
  std::vector<std::string> texts;
  auto reports = server.store().crash_reports();
  // A store that can't be read gives an empty list, which the callers' size checks turn into a
  // failure.
  if (reports.ok()) {
    for (const auto& report : *reports) texts.push_back(report.dump());
  }
  return texts;
}

TEST_F(Executable, CrashReportsOfAnExceptionASignalAndALastingSyncFailure) {
  sign_in("private.reader@example.com");
  const std::string release = "\"release\":\"v" + std::string(nemlo::build::kVersion) + "-linux\"";

  // The failing process sends this report itself before it exits with 101, so the backend holds it
  // as soon as the run is over. The report of a signal has to wait for a later start.
  env_["NEMLO_TEST_FAULT"] = "exception";
  auto thrown = run({"--sync-once"});
  EXPECT_EQ(thrown.code, 101);
  EXPECT_NE(thrown.err.find("uncaught exception: test fault"), std::string::npos) << thrown.err;
  ASSERT_EQ(crash_reports(*server_).size(), 1u);

  env_["NEMLO_TEST_FAULT"] = "signal";
  auto crashed = run({"--sync-once"});
  EXPECT_EQ(crashed.signal, SIGSEGV);
  // The next run must get past the fault to reach the sync and send the report left behind.
  env_.erase("NEMLO_TEST_FAULT");
  // A card answer the backend refuses for good: a lasting failure of the "cards" area. The next
  // start also sends the report the signal left behind.
  devserver::Fault refused = devserver::Fault::answer(422);
  refused.times = -1;
  server_->faults().add("*", "/api/*", refused);
  // Lasting failures are reported but don't change the exit code, just as an outage doesn't.
  auto failed = run({"--sync-once"});
  EXPECT_EQ(failed.code, 0) << failed.err;

  const auto reports = crash_reports(*server_);
  // Every area of the pass fails for good.
  ASSERT_EQ(reports.size(), 5u) << ::testing::PrintToString(reports);
  // Five reports: one exception, one signal and one for each of the three areas. Each text is
  // searched for in all reports, so the order of arrival doesn't matter.
  const std::vector<std::string> expected = {
      "uncaught exception: test fault", "fatal signal 11", "\"sync.subsystem\":\"cards\"",
      "\"sync.subsystem\":\"settings\"", "\"sync.subsystem\":\"dictionaries\""};
  for (const std::string& part : expected) {
    bool found = false;
    for (const std::string& report : reports)
      found = found || report.find(part) != std::string::npos;
    EXPECT_TRUE(found) << part << " in " << ::testing::PrintToString(reports);
  }
  // Holds for each kind of report, including the one sent by a later start: it names the release
  // and the mode, and carries neither the user's address, nor the home path, nor the session
  // token.
  for (const std::string& report : reports) {
    EXPECT_NE(report.find(release), std::string::npos) << report;
    EXPECT_NE(report.find("\"mode\":\"sync-once\""), std::string::npos) << report;
    EXPECT_EQ(report.find("private.reader"), std::string::npos) << report;
    EXPECT_EQ(report.find(home_.string()), std::string::npos) << report;
    EXPECT_EQ(report.find(token_), std::string::npos) << report;
  }
}

}  // namespace

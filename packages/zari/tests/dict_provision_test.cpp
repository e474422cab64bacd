// Provisioning under the lease, the checkpoint sync of every language and the dictionary steps of
// a sync pass, against the development backend.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "darurored/error.h"
#include "dict_backend_support.h"
#include "sync_test_support.h"
#include "zari/dict/artifact.h"
#include "zari/dict/replicator.h"
#include "zari/platform/native.h"
#include "zari/sync/dictionaries.h"
#include "zari/sync/lease.h"

namespace dict_test {
namespace {

namespace artifact = zari::dict::artifact;
namespace replicator = zari::dict::replicator;
using devserver::Fault;
using zari::sync::FailureCause;
using zari::sync::SyncProgress;
using zari::sync::SyncType;

// Collects progress events in the order they are reported, so a test can compare the whole
// sequence with operator== and not just look for single events.
struct Recorder {
  std::vector<SyncProgress> events;
  zari::sync::ProgressSink sink() {
    // The callback holds a bare pointer to this Recorder, so the Recorder has to stay in place and
    // outlive every call that was given its sink. The tests keep it as a local declared before the
    // provisioning call.
    return [this](SyncProgress event) { events.push_back(std::move(event)); };
  }
};

// The pid of a process that has ended.
pid_t dead_pid() {
  pid_t pid = 0;
  // The argument vector takes pointers to mutable char, so the program name sits in a local array
  // and not in a string literal.
  char arg0[] = "true";
  char* argv[] = {arg0, nullptr};
  EXPECT_EQ(posix_spawnp(&pid, "true", nullptr, nullptr, argv, nullptr), 0);
  int status = 0;
  // Waiting also reaps the child. Until then an ended process stays in the process table as a
  // zombie, and a check for whether its pid exists would still find it.
  waitpid(pid, &status, 0);
  return pid;
}

// Adds the questions these tests ask after a run: which words are installed, whether the lease is
// held, which events were spooled and what the backend was asked for.
class ProvisionTest : public DictBackendTest {
 protected:
  // group_concat over no rows gives NULL, which coalesce turns into an empty text, so an empty
  // dictionary still compares as a string. The inner ORDER BY makes the text independent of the
  // order in which rows were inserted.
  std::string headwords() const {
    auto c = pool()->get();
    return (*c)
        ->query_one(
            "SELECT coalesce(group_concat(headword, ','), '') FROM "
            "(SELECT headword FROM dict.entries ORDER BY headword)",
            [](const sqlite::Row& row) { return row.text(0); })
        .value();
  }
  bool lease_held() const { return zari::sync::lease_held(pool()).value(); }
  // Props are compared as stored text, not as JSON, so the caller has to write the keys in the
  // stored order and without extra spaces.
  std::int64_t events_named(const std::string& name, const std::string& props) const {
    auto c = pool()->get();
    return (*c)
        ->query_one(
            "SELECT count(*) FROM event_spool WHERE name = ? AND props = ?",
            [](const sqlite::Row& row) { return row.int64(0); }, name, props)
        .value();
  }
  // Counts exact path matches by adding 0 or 1 for each recorded request. The number is a running
  // total since the requests were last cleared, so expectations in a test with several runs are
  // cumulative.
  std::size_t requests_on(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& request : server_->requests()) n += request.path == path;
    return n;
  }
};

// Both cases run on the same database, so the second also covers installing over an existing
// dictionary. Without a Content-Length the expected sequence has no DictProgress, and goes from
// DictStarted straight to DictInstalling.
TEST_F(ProvisionTest, InstallsWithTheProgressSequenceWithAndWithoutContentLength) {
  struct Case {
    bool content_length;
    std::vector<SyncProgress> expected;
  };
  const std::vector<Case> cases = {
      {true,
       {SyncProgress::DictStarted{"all", SyncType::Snapshot},
        SyncProgress::DictProgress{"all", SyncType::Snapshot, 0, 1},
        SyncProgress::DictInstalling{"all"},
        SyncProgress::DictCompleted{"all", SyncType::Snapshot}}},
      {false,
       {SyncProgress::DictStarted{"all", SyncType::Snapshot}, SyncProgress::DictInstalling{"all"},
        SyncProgress::DictCompleted{"all", SyncType::Snapshot}}},
  };
  for (const Case& c : cases) {
    serve_fixture();
    server_->dictionary().set_serving({c.content_length, 512, std::nullopt});
    Recorder recorder;
    auto installed = replicator::provision_under_lease(pool(), recorder.sink());
    ASSERT_TRUE(installed.ok()) << installed.error().chain();
    EXPECT_TRUE(*installed);
    EXPECT_EQ(recorder.events, c.expected) << "content_length " << c.content_length;
    EXPECT_TRUE(artifact::is_provisioned(pool()).value());
    EXPECT_EQ(headwords(), "apple,nashi,pear,plum,ringo");
    // The entries alone do not make a usable dictionary: the triggers have to be there too, and
    // the full-text index has to find rows that came with the artifact. The search for 'plums'
    // goes through that index, so an index left empty would give 0 here.
    EXPECT_EQ(count("SELECT count(*) FROM dict.sqlite_master WHERE type = 'trigger'"), 12);
    EXPECT_EQ(count("SELECT count(*) FROM dict.inflections_fts WHERE inflections_fts MATCH "
                    "'plums'"),
              1);
    EXPECT_FALSE(std::filesystem::exists(artifact_path()));
    EXPECT_FALSE(lease_held());
    auto remembered = artifact::installed_artifact(pool());
    ASSERT_TRUE(remembered.ok());
    EXPECT_EQ(*remembered, std::nullopt) << "no checkpoint page named this artifact";
  }
}

// A good install comes first, so every failing case has a dictionary to lose. The artifacts
// offered afterwards are built around the headword "other", so one that got in despite its error
// would change headwords().
TEST_F(ProvisionTest, EveryFailureLeavesTheDictionarySideFileAndLeaseAsTheyWere) {
  serve_fixture();
  ASSERT_TRUE(replicator::provision_under_lease(pool(), [](SyncProgress) {}).value());
  const std::string before = headwords();
  std::string plain = scratch("good.db");
  write_plain_artifact(plain, {full_entry(9, Lang::Eng, "other")});
  const std::string good = seal(read_bytes(plain));
  std::string flipped = good;
  // Flips one bit in the middle and keeps the length, so the payload is not too short and has to
  // be caught by authentication instead of the truncation check.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);

  // One way to fail. The arrange step runs just before its own provisioning call, and cause is
  // what the closing DictFailed event has to carry; cases that leave it out expect Other.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* error;  // a part of the failure's text; empty: a transient failure
    FailureCause cause = FailureCause::Other;
  };
  // These helpers return closures that run later, in the loop. The arguments are captured by value
  // because the helper's own parameters are gone by then.
  auto body = [this](std::string bytes) {
    return [this, bytes] {
      server_->dictionary().set_artifact_bytes(bytes, artifact_id_, artifact_time_);
    };
  };
  // Changes the artifact's contents with SQL. The errors expected from these cases name schemas,
  // tables and rows, so the artifact has to get through decryption first and be refused for what
  // is inside it.
  auto edited = [this](std::string sql) {
    return [this, sql] { serve_fixture({full_entry(9, Lang::Eng, "other")}, sql); };
  };
  // Makes the backend answer the artifact request itself with an error status, whatever artifact
  // is currently set.
  auto fault = [this](int status, std::string text) {
    return [this, status, text] {
      server_->faults().add("GET", "/api/dictionary/artifact", Fault::answer(status, text));
    };
  };
  // The table moves from damaged bytes, through refused requests, to artifacts that decrypt but
  // have the wrong shape, and ends with a stalled transfer. An artifact set by one case stays
  // until another replaces it, so a case that depends on the served bytes has to set its own.
  const std::vector<Case> cases = {
      {"empty body", body(""), "encrypted payload is truncated"},
      {"27-byte body", body(good.substr(0, 27)), "encrypted payload is truncated"},
      {"flipped byte", body(flipped), "encrypted payload failed authentication"},
      {"404", [this] { server_->dictionary().clear_artifact(); }, "request failed with status 404",
       FailureCause::Refused},
      {"500 with JSON", fault(500, R"({"errors":{"detail":"down"}})"),
       R"(request failed with status 500 Internal Server Error {"errors":{"detail":"down"}})",
       FailureCause::Refused},
      {"500 without JSON", fault(500, "<html>down</html>"),
       R"(request failed with status 500 Internal Server Error "invalid json")",
       FailureCause::Refused},
      {"wrong schema version", edited("PRAGMA user_version = 2"),
       "artifact carries device schema 2; this build installs schema 3"},
      {"missing table", edited("DROP TABLE languages"), "artifact lacks the table languages"},
      {"extra column", edited("ALTER TABLE entries ADD COLUMN extra TEXT"),
       "artifact table entries has the columns"},
      {"reordered columns",
       edited("DROP TABLE readings; CREATE TABLE readings (id INTEGER PRIMARY KEY, reading TEXT "
              "NOT NULL, entry_id INTEGER NOT NULL, position INTEGER NOT NULL)"),
       "artifact table readings has the columns"},
      // Generated columns read like stored ones, so only their kind tells them apart.
      {"generated virtual column",
       edited("DROP TABLE languages; CREATE TABLE languages (name TEXT PRIMARY KEY, synced_at "
              "BIGINT, synced_id TEXT GENERATED ALWAYS AS (name) VIRTUAL) WITHOUT ROWID; "
              "INSERT INTO languages (name, synced_at) VALUES ('eng', 1)"),
       "artifact table languages has the columns (name, synced_at, synced_id generated)"},
      {"generated stored column",
       edited("DROP TABLE languages; CREATE TABLE languages (name TEXT PRIMARY KEY, synced_at "
              "BIGINT GENERATED ALWAYS AS (1) STORED, synced_id TEXT) WITHOUT ROWID; "
              "INSERT INTO languages (name) VALUES ('eng')"),
       "artifact table languages has the columns (name, synced_at generated, synced_id)"},
      {"virtual table in place of a table",
       edited("DROP TABLE languages; CREATE VIRTUAL TABLE languages USING fts5(name, synced_at, "
              "synced_id)"),
       "artifact's languages is not a plain table"},
      {"view in place of a table",
       edited("DROP TABLE inflection_readings; CREATE VIEW inflection_readings AS "
              "SELECT id, entry_id, reading FROM readings"),
       "artifact's inflection_readings is a view, not a table"},
      {"rows without their entry", edited("DELETE FROM entries"),
       "refer to rows that do not exist"},
      {"stalled body",
       [this, good] {
         // The bytes are the good artifact, so the stall is the one thing that can make this case
         // fail.
         server_->dictionary().set_artifact_bytes(good, artifact_id_, artifact_time_);
         server_->dictionary().set_serving({true, 4096, 0});
       },
       "", FailureCause::Interrupted},
  };
  // Shortened so that the stalled case gives up after about a second. The setting belongs to no
  // pool or fixture, so it would carry over into later tests; the last line of this test puts the
  // normal limit back.
  artifact::set_download_stall_limit_for_tests(std::chrono::seconds(1));
  for (const Case& c : cases) {
    // Faults and serving options stay on the server between cases. Without this reset, a 500 meant
    // for one case could answer the next one's request and hide the error that case is about.
    server_->faults().clear();
    server_->dictionary().set_serving({});
    c.arrange();
    Recorder recorder;
    auto installed = replicator::provision_under_lease(pool(), recorder.sink());
    ASSERT_FALSE(installed.ok()) << c.name;
    // An empty expected text picks the other check: the stalled download is judged by being
    // transient, not by its wording.
    if (*c.error != '\0') {
      EXPECT_NE(installed.error().chain().find(c.error), std::string::npos)
          << c.name << ": " << installed.error().chain();
    } else {
      EXPECT_TRUE(darurored::error::is_transient(installed.error()))
          << c.name << ": " << installed.error().chain();
    }
    // This has to stop the test, because front() and back() below are undefined on an empty
    // vector.
    ASSERT_FALSE(recorder.events.empty()) << c.name;
    EXPECT_EQ(recorder.events.front(),
              SyncProgress(SyncProgress::DictStarted{"all", SyncType::Snapshot}))
        << c.name;
    // The expected text comes from the returned error, so this also checks that the sink and the
    // caller are told the same thing. DictFailed has to be the last event, with nothing reported
    // after it.
    EXPECT_EQ(recorder.events.back(),
              SyncProgress(SyncProgress::DictFailed{"all", SyncType::Snapshot,
                                                    installed.error().chain(), c.cause}))
        << c.name;
    EXPECT_EQ(headwords(), before) << c.name;
    EXPECT_TRUE(artifact::is_provisioned(pool()).value()) << c.name;
    EXPECT_FALSE(std::filesystem::exists(artifact_path())) << c.name;
    EXPECT_FALSE(lease_held()) << c.name;
  }
  artifact::set_download_stall_limit_for_tests(artifact::kDownloadStallLimit);
}

// Process 1 exists for as long as the system runs, so a lease taken as "pid:1" counts as one with
// a live holder.
TEST_F(ProvisionTest, DefersToALiveHolderAndEvictsADeadOne) {
  serve_fixture();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before provisioning looks at it.
  std::ofstream(artifact_path()) << "another process's download";
  ASSERT_TRUE(zari::sync::try_claim_lease(pool(), "pid:1", std::chrono::seconds(120)).value());
  Recorder recorder;
  auto installed = replicator::provision_under_lease(pool(), recorder.sink());
  ASSERT_TRUE(installed.ok()) << installed.error().chain();
  EXPECT_FALSE(*installed);
  // DictDeferred stands alone, with no DictStarted before it: the lease is refused before the run
  // announces any work.
  EXPECT_EQ(recorder.events, std::vector<SyncProgress>{SyncProgress::DictDeferred{"all"}});
  EXPECT_EQ(read_bytes(artifact_path()).size(), 26u) << "the other process's file is untouched";
  EXPECT_EQ(requests_on("/api/dictionary/artifact"), 0u);

  ASSERT_TRUE(zari::sync::release_lease(pool(), "pid:1").ok());
  std::string dead = "pid:" + std::to_string(dead_pid());
  // Claimed for 120 seconds, so the lease has not lapsed when provisioning runs; the holder's
  // missing process is what lets it be taken over. The file written above is still in place, so
  // this run also has to cope with a leftover side file.
  ASSERT_TRUE(zari::sync::try_claim_lease(pool(), dead, std::chrono::seconds(120)).value());
  installed = replicator::provision_under_lease(pool(), [](SyncProgress) {});
  ASSERT_TRUE(installed.ok()) << installed.error().chain();
  EXPECT_TRUE(*installed) << "a holder whose process is gone is evicted";
  EXPECT_FALSE(lease_held());
}

TEST_F(ProvisionTest, ASideFileStillHeldByAnotherProcessDefersWithoutAFailureReport) {
  // A holder stopped past its lease's lapse keeps the file locked (a second open file locks
  // against this process's own).
  serve_fixture();
  // Must stay in scope to the end of the test, since the open sink is what keeps the file locked.
  auto held = zari::platform::native::ArtifactSink::create(artifact_path());
  ASSERT_TRUE(held.ok()) << held.error().chain();
  ASSERT_TRUE(held->write_all(common::as_bytes("the stopped holder's download")).ok());
  Recorder recorder;
  auto installed = replicator::provision_under_lease(pool(), recorder.sink());
  ASSERT_TRUE(installed.ok()) << installed.error().chain();
  EXPECT_FALSE(*installed);
  // Here the lease is free, so the run claims it and reports DictStarted before it meets the
  // locked file. That is the difference from a lease held by someone else, where DictDeferred
  // comes alone.
  EXPECT_EQ(recorder.events,
            (std::vector<SyncProgress>{SyncProgress::DictStarted{"all", SyncType::Snapshot},
                                       SyncProgress::DictDeferred{"all"}}));
  // The run had claimed the lease by this point, so deferring has to give it back.
  EXPECT_FALSE(lease_held());
  EXPECT_EQ(read_bytes(artifact_path()).size(), 29u) << "the holder's file is untouched";

  // Both captures begin after the direct call above, so what they hold comes from the full pass
  // below: one warning, no error and no crash report.
  zari::testing::CrashCapture crashes;
  zari::testing::LogCapture log;
  zari::sync::sync_dictionaries(pool(), [](SyncProgress) {});
  EXPECT_TRUE(crashes.reports().empty());
  EXPECT_TRUE(log.matching("error").empty()) << log.all();
  EXPECT_EQ(log.matching("warning zari::dict::replicator artifact file").size(), 1u) << log.all();
  EXPECT_EQ(count("SELECT count(*) FROM event_spool WHERE name = 'sync.fail'"), 0);
  // Covers both runs: neither the direct call nor the pass asked for an artifact it had no file to
  // write to.
  EXPECT_EQ(requests_on("/api/dictionary/artifact"), 0u);
}

// Having the lease at the start is not enough; it has to be held still when the install takes
// effect. The sink is used as the hook that takes it away in between.
TEST_F(ProvisionTest, AnInstallWhoseLeaseWentToAnotherHolderFailsAndKeepsTheOldDictionary) {
  serve_fixture();
  ASSERT_TRUE(replicator::provision_under_lease(pool(), [](SyncProgress) {}).value());
  const std::string before = headwords();
  serve_fixture({full_entry(9, Lang::Eng, "other")});
  // Between the download and the install the lease passes to another live holder.
  auto steal_at_install = [this](SyncProgress event) {
    // Every other event passes through untouched. DictInstalling marks the moment when the
    // download is finished and the old dictionary has not yet been replaced.
    if (!event.as<SyncProgress::DictInstalling>()) return;
    // Releasing takes the holder's name, so the test uses the identity under which this process
    // claimed the lease. Without the release, the claim for "pid:1" would be refused, as this
    // process is alive.
    const std::string me = zari::platform::native::process_identity();
    ASSERT_TRUE(zari::sync::release_lease(pool(), me).ok());
    ASSERT_TRUE(zari::sync::try_claim_lease(pool(), "pid:1", std::chrono::seconds(120)).value());
  };
  auto installed = replicator::provision_under_lease(pool(), steal_at_install);
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().chain().find("the sync lease was lost during the install"),
            std::string::npos)
      << installed.error().chain();
  EXPECT_EQ(headwords(), before);
  EXPECT_FALSE(std::filesystem::exists(artifact_path()));
  auto c = pool()->get();
  // Checks the holder by name, not just that some lease exists: the failed run's cleanup must not
  // release a lease that has passed to another.
  EXPECT_TRUE(zari::sync::holds_lease(**c, "pid:1").value()) << "the other holder keeps it";
}

TEST_F(ProvisionTest, Ipv4FallbackIsRecordedOnEveryDownloadItServes) {
  serve_fixture();
  // The host name is resolved through the entries given below, each written as host, port and
  // address. Both use the server's real port, so the address is all that differs between the first
  // route and the fallback.
  darurored::testing::set_api_url(fmt::format("http://api.test:{}/api", server_->port()));
  darurored::testing::set_route_resolve(false,
                                        {fmt::format("api.test:{}:127.0.0.2", server_->port())});
  darurored::testing::set_route_resolve(true,
                                        {fmt::format("api.test:{}:127.0.0.1", server_->port())});
  const std::string props = R"({"fallback":"ipv4","subsystem":"dictionaries"})";
  // The first run sets PREFER_IPV4 and the second starts with it already set. The count has to
  // equal the run number, so the second download must add its own event even though the preference
  // was already known.
  for (int run = 1; run <= 2; ++run) {
    auto installed = replicator::provision_under_lease(pool(), [](SyncProgress) {});
    ASSERT_TRUE(installed.ok()) << installed.error().chain();
    EXPECT_TRUE(darurored::PREFER_IPV4.load());
    EXPECT_EQ(events_named("sync.recover", props), run);
  }
}

// Starts every test from an installed dictionary, since checkpoint sync updates one that is
// already there.
class CheckpointsTest : public ProvisionTest {
 protected:
  void SetUp() override {
    ProvisionTest::SetUp();
    serve_fixture();
    ASSERT_TRUE(replicator::provision_under_lease(pool(), [](SyncProgress) {}).value());
    // Drops the requests made by the install above, so that the tests count downloads from zero.
    server_->clear_requests();
  }
  // A first page far behind that offers an artifact newer than any checkpoint (by default also
  // newer than the installed one).
  void offer_newer_artifact(const std::string& lang, common::Uuid id = uuid(0xB2, 0xB),
                            std::chrono::microseconds later = std::chrono::hours(1)) {
    // With 50000 entries remaining at 500 a page, catching up would take another 100 pages. That
    // backlog together with the newer artifact is what makes the client ask for a fresh
    // provisioning.
    nlohmann::json page = {{"entries", nlohmann::json::array()},
                           {"metadata",
                            {{"limit", 500},
                             {"remaining", 50000},
                             {"artifact",
                              {{"id", id.to_string()},
                               {"updated_at", common::format_rfc3339(artifact_time_ + later)}}}}}};
    // Uses the fault mechanism to give a successful answer. Offers added one after another are
    // served to successive requests, which lets a test script several first pages.
    server_->faults().add("GET", "/api/dictionary/" + lang + "/modifications",
                          Fault::answer(200, page.dump()));
  }
};

// The outcome has three values: false when every language completed, true when one asks for the
// artifact, and none on an error. In the last two cases "jpn" must not be started, and a language
// that asks gets neither DictCompleted nor DictFailed.
TEST_F(CheckpointsTest, StopsAtTheFirstLanguageThatFailsOrAsksForTheArtifact) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::optional<bool> result;  // none: an error
    std::vector<SyncProgress> expected;
  };
  const std::vector<Case> cases = {
      {"both complete",
       [] {},
       false,
       {SyncProgress::DictStarted{"eng", SyncType::Checkpoint},
        SyncProgress::DictCompleted{"eng", SyncType::Checkpoint},
        SyncProgress::DictStarted{"jpn", SyncType::Checkpoint},
        SyncProgress::DictCompleted{"jpn", SyncType::Checkpoint}}},
      {"first fails",
       [this] {
         server_->faults().add("GET", "/api/dictionary/eng/modifications",
                               Fault::answer(500, R"({"errors":{"detail":"down"}})"));
       },
       std::nullopt,
       {SyncProgress::DictStarted{"eng", SyncType::Checkpoint},
        SyncProgress::DictFailed{
            "eng", SyncType::Checkpoint,
            R"(request failed with status 500 Internal Server Error {"errors":{"detail":"down"}})",
            FailureCause::Refused}}},
      {"first asks",
       [this] { offer_newer_artifact("eng"); },
       true,
       {SyncProgress::DictStarted{"eng", SyncType::Checkpoint}}},
  };
  for (const Case& c : cases) {
    server_->faults().clear();
    c.arrange();
    Recorder recorder;
    auto asked = replicator::sync_checkpoints(pool(), recorder.sink());
    // Folds the result into one optional, so that an error and the two successful answers can be
    // compared in a single check.
    EXPECT_EQ(asked.ok() ? std::optional<bool>(*asked) : std::nullopt, c.result) << c.name;
    EXPECT_EQ(recorder.events, c.expected) << c.name;
  }
}

TEST_F(CheckpointsTest, PassProvisionsAgainAtMostOnceWhenTheCheckpointsAskForIt) {
  // Each page offers another artifact, so none is ever the installed one.
  offer_newer_artifact("eng", uuid(0xB2, 0xB));
  offer_newer_artifact("eng", uuid(0xB3, 0xB));
  // The third offer is there to expose a pass that keeps going. The first page leads to a
  // download, the second asks again and is not followed, and a third request would show up in the
  // count of 2 below.
  offer_newer_artifact("eng", uuid(0xB4, 0xB));
  ASSERT_TRUE(replicator::sync_dictionaries(pool(), [](SyncProgress) {}).ok());
  EXPECT_EQ(requests_on("/api/dictionary/artifact"), 1u) << "one more provisioning, not two";
  EXPECT_EQ(requests_on("/api/dictionary/eng/modifications"), 2u);
  // Both checkpoint runs stopped at "eng", so the second language was not reached.
  EXPECT_EQ(requests_on("/api/dictionary/jpn/modifications"), 0u);
}

// The steps share one database and build on each other, so their order matters. The first download
// makes the count 1, the repeated offer leaves it at 1, and the same id dated one second later
// raises it to 2: an artifact is recognised by id and time together.
TEST_F(CheckpointsTest, PassRemembersTheArtifactThePageAskedForAndFetchesOnlyAnotherOne) {
  using Identity = artifact::ArtifactIdentity;
  const auto hour = std::chrono::hours(1);
  // The remembered identity keeps its time in microseconds since the Unix epoch, so the offered
  // time is converted before it is compared.
  const std::int64_t micros = common::to_unix_micros(artifact_time_ + hour);
  struct Step {
    const char* name;
    common::Uuid offered_id;
    std::chrono::microseconds later;
    std::size_t downloads;  // artifact requests so far
  };
  const Step steps[] = {
      {"a newer artifact", uuid(0xB2, 0xB), hour, 1},
      {"the same one again", uuid(0xB2, 0xB), hour, 1},
      {"the same id with a later time", uuid(0xB2, 0xB), hour + std::chrono::seconds(1), 2},
  };
  for (const Step& step : steps) {
    // Removes an offer that the previous step may have left unused, so that this step's page is
    // the one served first.
    server_->faults().clear();
    offer_newer_artifact("eng", step.offered_id, step.later);
    ASSERT_TRUE(replicator::sync_dictionaries(pool(), [](SyncProgress) {}).ok()) << step.name;
    EXPECT_EQ(requests_on("/api/dictionary/artifact"), step.downloads) << step.name;
    // Compares addresses to pick out the first step. The check belongs there because a later step
    // offers a different time.
    if (&step == &steps[0]) {
      EXPECT_EQ(artifact::installed_artifact(pool()).value(),
                (Identity{uuid(0xB2, 0xB).to_string(), micros}))
          << "the page's artifact, not what the response says";
    }
  }
}

// Covers two passes over one database: the first finds the lease taken and nothing installed, the
// second provisions and then fails in the checkpoint sync.
TEST_F(ProvisionTest, PassDefersQuietlyAndReportsFailuresUnderDictionariesThenFlushes) {
  // The failures the backend received, by area (the pass flushes the spool to it).
  auto failures_uploaded = [this](const std::string& area) {
    int n = 0;
    auto events = server_->store().events();
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
    // returns a count.
    EXPECT_TRUE(events.ok());
    for (const auto& event : *events) {
      // The comparison yields a bool, so each matching event adds 1.
      n += event["name"] == "sync.fail" && event["props"]["subsystem"] == area;
    }
    return n;
  };
  serve_fixture();
  ASSERT_TRUE(zari::sync::try_claim_lease(pool(), "pid:1", std::chrono::seconds(120)).value());
  Recorder recorder;
  zari::sync::sync_dictionaries(pool(), recorder.sink());
  EXPECT_EQ(recorder.events, std::vector<SyncProgress>{SyncProgress::DictDeferred{"all"}});
  EXPECT_EQ(requests_on("/api/dictionary/eng/modifications"), 0u) << "no checkpoint sync";
  EXPECT_EQ(failures_uploaded("dictionaries"), 0);
  ASSERT_TRUE(zari::sync::release_lease(pool(), "pid:1").ok());

  // Provisioned, then the first language fails: reported once under "dictionaries" and sent.
  server_->faults().add("GET", "/api/dictionary/eng/modifications", Fault::answer(500));
  // Nothing is installed yet, so this pass has to provision before it reaches the checkpoint
  // request that fails. The failure is looked for in the events the backend received, and the
  // dictionary installed before it has to remain.
  zari::sync::sync_dictionaries(pool(), [](SyncProgress) {});
  EXPECT_TRUE(artifact::is_provisioned(pool()).value());
  EXPECT_EQ(failures_uploaded("dictionaries"), 1);
  // Together with the count above, this shows that the report was delivered and then removed from
  // the spool, not merely written to it.
  EXPECT_EQ(count("SELECT count(*) FROM event_spool"), 0) << "the spool was flushed";
}

}  // namespace
}  // namespace dict_test

// Checkpoint entry sync of one language against the development backend: the request, the cursor
// over pages, the checkpoint after each page, the apply rules and the switch to the artifact.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "darurored/date.h"
#include "darurored/http/url.h"
#include "dict_backend_support.h"
#include "zari/dict/artifact.h"
#include "zari/dict/checkpoint_worker.h"
#include "zari/dict/replicator.h"

namespace dict_test {
namespace {

namespace worker = zari::dict::checkpoint_worker;
using devserver::Fault;
using zari::models::language::Language;

// The path without its query string. The canned answers are registered under it and
// page_requests() compares it with the path of a request, while the query is checked through the
// request's target.
constexpr const char* kPath = "/api/dictionary/eng/modifications";

// Builds an English entry whose update time is given in microseconds, replacing the one entry()
// derives from n. A deleted entry gets the same instant as its deletion time.
wire::ModifiedDictionaryEntry at(std::uint8_t n, std::int64_t micros, std::string headword,
                                 bool deleted = false) {
  wire::ModifiedDictionaryEntry e = entry(n, Lang::Eng, std::move(headword));
  e.updated_at = common::from_unix_micros(micros);
  if (deleted) e.deleted_at = e.updated_at;
  return e;
}

// A canned page: the elements as given, `after` and `remaining` when set, `artifact` when offered.
std::string page(const std::vector<std::string>& elements, std::optional<std::string> after,
                 std::optional<std::int64_t> remaining = std::nullopt,
                 std::optional<std::pair<common::Uuid, common::Time>> artifact = std::nullopt) {
  nlohmann::json metadata = {{"limit", 500}};
  // Absent values are left out of the metadata instead of being written as null. A page without
  // `after` is the last one of a run.
  if (after) metadata["after"] = *after;
  if (remaining) metadata["remaining"] = *remaining;
  if (artifact) {
    metadata["artifact"] = {{"id", artifact->first.to_string()},
                            {"updated_at", common::format_rfc3339(artifact->second)}};
  }
  return nlohmann::json{{"entries", elements}, {"metadata", metadata}}.dump();
}

// Each test starts with a stored checkpoint for "eng", so a run without further setup asks for
// changes after it. The helpers read the database and the backend's request log afresh on each
// call and so show the state after the latest run.
class CheckpointTest : public DictBackendTest {
 protected:
  void SetUp() override {
    DictBackendTest::SetUp();
    auto c = pool()->get();
    // The checkpoint pairs a time with an id. These values are those of entry(3): its updated_at
    // of 1700000000000003 microseconds and uuid(3) as text.
    ASSERT_TRUE((*c)->execute("INSERT INTO dict.languages (name, synced_at, synced_id) VALUES "
                              "('eng', 1700000000000003, '00000000-0000-4000-8000-000000000003')")
                    .ok());
  }

  // Reads the row anew, so calling it after a run shows the checkpoint that run stored. If the row
  // is missing, a default Language comes back and the caller's comparisons fail.
  Language language() const {
    auto rows = zari::dict::replicator::list_languages(pool());
    EXPECT_TRUE(rows.ok());
    for (const auto& row : *rows) {
      if (row.name == "eng") return row;
    }
    return {};
  }

  // Queues one 200 answer per body in the order given, so the first body is meant for the first
  // page request of the next run.
  void canned(const std::vector<std::string>& pages) {
    for (const std::string& body : pages)
      server_->faults().add("GET", kPath, Fault::answer(200, body));
  }

  // Gives nullopt when no row has this id, which lets a test tell an entry that was not applied
  // from one with another headword.
  std::optional<std::string> headword(std::uint8_t n) const {
    auto c = pool()->get();
    auto row = (*c)->query_optional(
        "SELECT headword FROM dict.entries WHERE uuid = ?",
        [](const sqlite::Row& r) { return r.text(0); }, uuid(n).to_string());
    return row.value();
  }

  std::vector<devserver::RecordedRequest> page_requests() const {
    std::vector<devserver::RecordedRequest> found;
    for (auto& request : server_->requests()) {
      if (request.path == kPath) found.push_back(request);
    }
    return found;
  }
};

TEST_F(CheckpointTest, FollowsTheCursorWithFixedCheckpointAndMovesItAfterEachPage) {
  canned(
      {page({element(at(10, 1700000000000010, "ten")), element(at(11, 1700000000000011, "eleven"))},
            "c1"),
       page({element(at(12, 1700000000000012, "twelve"))}, std::nullopt)});
  // The result has three outcomes: an error, true when the language should switch to the artifact,
  // and false when the incremental sync ran to its end.
  auto asked = worker::run(pool(), language());
  ASSERT_TRUE(asked.ok()) << asked.error().chain();
  EXPECT_FALSE(*asked);

  auto requests = page_requests();
  ASSERT_EQ(requests.size(), 2u);
  // The time contains characters that a query has to escape, so the expected text goes through the
  // form encoder instead of being written by hand.
  std::string since = darurored::http::form_urlencode(
      {{"since", darurored::date::to_iso8601(common::from_unix_micros(1700000000000003))},
       {"since_id", uuid(3).to_string()}});
  EXPECT_EQ(requests[0].target, std::string(kPath) + "?schema_version=3&" + since + "&limit=500");
  // The second request repeats the since values of the first although page one has already moved
  // the stored checkpoint. Only `after` is added: the cursor belongs to the query it was issued
  // for.
  EXPECT_EQ(requests[1].target,
            std::string(kPath) + "?schema_version=3&" + since + "&after=c1&limit=500");
  for (const auto& request : requests) EXPECT_FALSE(request.header("Authorization"));

  EXPECT_EQ(headword(10), "ten");
  EXPECT_EQ(headword(12), "twelve");
  Language moved = language();
  // The checkpoint is the last entry of the last page: time ...012 with the id of entry 12.
  EXPECT_EQ(moved.synced_at, 1700000000000012);
  EXPECT_EQ(moved.synced_id, uuid(12).to_string());
}

TEST_F(CheckpointTest, OneBadElementFailsItsPageOnly) {
  // The good element stands before the bad one on page two. If entries were applied as they are
  // decoded, "eleven" would be stored before the failure.
  canned({page({element(at(10, 1700000000000010, "ten"))}, "c1"),
          page({element(at(11, 1700000000000011, "eleven")), "not base64!"}, std::nullopt)});
  auto asked = worker::run(pool(), language());
  ASSERT_FALSE(asked.ok());
  EXPECT_EQ(headword(10), "ten") << "the earlier page stays applied";
  EXPECT_EQ(headword(11), std::nullopt) << "nothing of the bad page is applied";
  Language moved = language();
  EXPECT_EQ(moved.synced_at, 1700000000000010) << "the checkpoint stays after the good page";
  EXPECT_EQ(moved.synced_id, uuid(10).to_string());
}

TEST_F(CheckpointTest, PageRepeatingItsCursorEndsTheRun) {
  // Page two was fetched with after=c1 and names c1 again. Following it would request the same
  // page without end, so the worker has to stop with an error.
  canned({page({element(at(10, 1700000000000010, "ten"))}, "c1"),
          page({element(at(11, 1700000000000011, "eleven"))}, "c1")});
  auto asked = worker::run(pool(), language());
  ASSERT_FALSE(asked.ok());
  EXPECT_NE(asked.error().chain().find("repeats the cursor c1"), std::string::npos)
      << asked.error().chain();
  EXPECT_EQ(page_requests().size(), 2u) << "no third request";
}

TEST_F(CheckpointTest, AppliesCreateSkipReplaceAndDeleteByStoredUpdateTime) {
  {
    // The inner scope lets go of this connection before the worker starts to use the pool.
    auto c = pool()->get();
    for (const auto& e : {at(1, 100, "same"), at(2, 100, "old"), at(3, 100, "doomed")}) {
      ASSERT_TRUE(zari::dict::create_entry_from_kesto_entry(**c, e).ok());
    }
  }
  auto same_but_finer = at(1, 100, "changed");
  // The stored time is 100 microseconds and the incoming one 100.5. Cut to whole microseconds they
  // are equal, so the entry counts as unchanged and its new headword "changed" must not appear.
  same_but_finer.updated_at += std::chrono::nanoseconds(500);  // below a microsecond
  std::vector<wire::ModifiedDictionaryEntry> changes = {
      at(9, 1700000000000100, "new"),           // not stored: created
      same_but_finer,                           // same time to the microsecond: left alone
      at(2, 1700000000000200, "replaced"),      // other time: replaced
      at(8, 1700000000000300, "absent", true),  // deleted and not stored: nothing
      at(3, 1700000000000400, "doomed", true),  // deleted and stored: removed (last in order)
  };
  nlohmann::json posted = nlohmann::json::array();
  for (const auto& e : changes)
    posted.push_back(nlohmann::json::parse(wire::write_modified_dictionary_entry(e)));
  ASSERT_TRUE(server_->dictionary().add_changes(posted).ok());
  auto eng = language();
  // The change at 100 microseconds is far older than the stored checkpoint of 1700000000000003.
  // Dropping the checkpoint from this copy makes the request ask from the beginning, so that
  // change can be served too. The row in the database is untouched until the run writes it.
  eng.synced_at.reset();
  eng.synced_id.reset();
  auto asked = worker::run(pool(), eng);
  ASSERT_TRUE(asked.ok()) << asked.error().chain();

  struct Expect {
    std::uint8_t n;
    std::optional<std::string> headword;
  };
  for (const Expect& e : {Expect{9, "new"}, Expect{1, "same"}, Expect{2, "replaced"},
                          Expect{8, std::nullopt}, Expect{3, std::nullopt}}) {
    // The cast makes the number print as digits; a uint8_t would be streamed as a character.
    EXPECT_EQ(headword(e.n), e.headword) << "entry " << int(e.n);
  }
  // Removing an entry has to reach the full-text index as well, or a search would still match the
  // deleted headword.
  EXPECT_EQ(count("SELECT count(*) FROM dict.entries_fts WHERE entries_fts MATCH 'doomed'"), 0);
  Language moved = language();
  EXPECT_EQ(moved.synced_at, 1700000000000400) << "the deletion was the page's last entry";
  EXPECT_EQ(moved.synced_id, uuid(3).to_string());
  auto first = page_requests().front();
  EXPECT_EQ(first.target, std::string(kPath) + "?schema_version=3&limit=500")
      << "no checkpoint: neither since nor since_id";
}

TEST_F(CheckpointTest, FarBehindFirstPageAsksForANewerArtifactUnlessItIsTheInstalledOne) {
  const auto offered = std::make_pair(artifact_id_, artifact_time_);
  const std::string behind = page({element(at(10, 1700000000000010, "ten"))}, "c1", 20001, offered);
  const std::string later =
      page({element(at(11, 1700000000000011, "eleven"))}, std::nullopt, 50000, offered);
  const std::int64_t micros = common::to_unix_micros(artifact_time_);
  using Identity = zari::dict::artifact::ArtifactIdentity;
  struct Case {
    const char* name;
    std::optional<Identity> installed;
    bool asks;
  };
  const Case cases[] = {
      {"nothing remembered", std::nullopt, true},
      {"the same id, offered with a later time", Identity{artifact_id_.to_string(), micros - 1},
       true},
      {"another artifact of the same time", Identity{uuid(0xB2, 0xB).to_string(), micros}, true},
      // The offered artifact is itself behind: go on incrementally; a later page never switches
      // whatever it says.
      {"the offered one", Identity{artifact_id_.to_string(), micros}, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(zari::dict::artifact::remember_installed_artifact(pool(), c.installed).ok());
    server_->faults().clear();
    canned({behind, later});
    auto asked = worker::run(pool(), language());
    ASSERT_TRUE(asked.ok()) << c.name << ": " << asked.error().chain();
    if (c.asks) {
      EXPECT_EQ(*asked, (Identity{artifact_id_.to_string(), micros})) << c.name;
      EXPECT_EQ(headword(10), std::nullopt) << c.name << ": nothing of the page is applied";
      EXPECT_EQ(language().synced_at, 1700000000000003) << c.name;
    } else {
      EXPECT_EQ(*asked, std::nullopt) << c.name;
      EXPECT_EQ(headword(11), "eleven") << c.name;
    }
  }
}

TEST(ArtifactIsNewer, ComparesRemainingThenTimeThenIdText) {
  const common::Time t = common::from_unix_micros(1000);
  const common::Uuid id = uuid(5);
  auto metadata = [&](std::optional<std::int64_t> remaining, bool artifact, common::Time when) {
    wire::ModifiedDictionaryEntriesMetadata m;
    m.remaining = remaining;
    if (artifact) m.artifact = wire::ModifiedDictionaryEntriesMetadataArtifact{id, when};
    return m;
  };
  struct Case {
    const char* name;
    wire::ModifiedDictionaryEntriesMetadata m;
    std::optional<common::Time> time;
    std::optional<std::string> checkpoint_id;
    bool expected;
  };
  // The threshold is strict: 20000 stays incremental and 20001 may switch. Time decides before id,
  // so a later artifact wins even against the id "z", which sorts after a hexadecimal UUID. On
  // equal times the ids compare as text: artifact 5 beats 4, loses to 6 and is not newer than
  // itself. A prefix sorts before the full id, and a missing id or time cannot hold the artifact
  // back.
  const Case cases[] = {
      {"at the threshold", metadata(20000, true, t), std::nullopt, std::nullopt, false},
      {"past it, no checkpoint", metadata(20001, true, t), std::nullopt, std::nullopt, true},
      {"no artifact", metadata(99999, false, t), std::nullopt, std::nullopt, false},
      {"no remaining", metadata(std::nullopt, true, t), std::nullopt, std::nullopt, false},
      {"artifact later", metadata(20001, true, t + std::chrono::microseconds(1)), t, "z", true},
      {"artifact earlier", metadata(20001, true, t - std::chrono::microseconds(1)), t, "", false},
      {"same time, greater id", metadata(20001, true, t), t, uuid(4).to_string(), true},
      {"same time, same id", metadata(20001, true, t), t, id.to_string(), false},
      {"same time, smaller id", metadata(20001, true, t), t, uuid(6).to_string(), false},
      {"same time, id prefix", metadata(20001, true, t), t, id.to_string().substr(0, 8), true},
      {"same time, no id", metadata(20001, true, t), t, std::nullopt, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(worker::artifact_is_newer(c.m, c.time, c.checkpoint_id), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace dict_test

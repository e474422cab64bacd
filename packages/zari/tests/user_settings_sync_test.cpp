// User settings: validation, the pending store and its immediate push, the optimistic clearing,
// the newest-wins merge of the server's list and the adoption at sign-in, against the development
// backend.
#include <gtest/gtest.h>

#include "common/clock.h"
#include "devserver/faults.h"
#include "sync_backend.h"
#include "sync_test_support.h"
#include "zari/queries/user_settings.h"
#include "zari/user_settings.h"

namespace zari::user_settings {
namespace {

using models::user_setting::VoiceMap;
using Json = nlohmann::json;

// Unwraps the parsed time without a check, so pass only valid RFC 3339 literals.
common::Time at(const char* rfc3339) {
  return *common::parse_rfc3339(rfc3339);
}

// Seeds both sides directly, giving each test control over times and pending flags that `set`
// would choose itself. Local rows go through `upsert` and server rows into the backend's store, so
// seeding the server adds no HTTP request to the ones a test counts.
class UserSettingsSync : public testing::SyncBackendTest {
 protected:
  // Tests index the result by position and rely on alphabetical order of kind: answer_mode,
  // review_reminder, session_budget, voices.
  std::vector<UserSetting> rows() const {
    auto connection = db_.pool()->get();
    EXPECT_TRUE(connection.ok());
    return *queries::user_settings::list_all(*connection);
  }
  // `value` is JSON text, so a string needs its own quotes, as in "flip" with the quotes included,
  // while true, 20 and {} are written bare.
  void store_local(const std::string& kind, const std::string& value, const char* time,
                   bool pending) const {
    ASSERT_TRUE(upsert(db_.pool(), {kind, value, at(time), pending}).ok());
  }
  // Here `value` is a JSON value, not text. The store takes values the client would refuse, such
  // as a session budget of 0, which lets a test plant an invalid entry.
  void store_server(const std::string& kind, Json value, const char* time) const {
    ASSERT_TRUE(
        server_->store()
            .merge_settings(user_id_, {{{"kind", kind}, {"updated_at", time}, {"value", value}}})
            .ok());
  }
  Json server_settings() const { return *server_->store().settings(user_id_); }
};

TEST_F(UserSettingsSync, SetChecksTheValueAgainstItsKind) {
  struct Case {
    SettingKind kind;
    SettingValue value;
    const char* refusal;  // nullptr: accepted
  };
  // Null is a legal session budget but not a legal answer mode, so each kind needs its own null
  // case. The order matters too: all cases write to one database, and the last accepted value of a
  // kind is the one checked after the loop.
  const Case cases[] = {
      {SettingKind::SessionBudget, std::uint32_t{0}, "session_budget does not take Number(0)"},
      {SettingKind::SessionBudget, std::monostate{}, nullptr},
      {SettingKind::SessionBudget, std::uint32_t{20}, nullptr},
      {SettingKind::SessionBudget, std::string("20"), R"(session_budget does not take Text("20"))"},
      {SettingKind::AnswerMode, std::string("Flip"), R"(answer_mode does not take Text("Flip"))"},
      {SettingKind::AnswerMode, std::string("flip"), nullptr},
      {SettingKind::AnswerMode, std::string("type"), nullptr},
      {SettingKind::AnswerMode, std::monostate{}, "answer_mode does not take Null"},
      {SettingKind::Voices, VoiceMap{}, nullptr},
      {SettingKind::Voices, VoiceMap{{"eng", {{"us", true}}}}, nullptr},
      {SettingKind::Voices, true, "voices does not take Bool(true)"},
      {SettingKind::ReviewReminder, false, nullptr},
      {SettingKind::ReviewReminder, std::uint32_t{1}, "review_reminder does not take Number(1)"},
  };
  for (const Case& c : cases) {
    const std::string kind(models::user_setting::to_text(c.kind));
    auto stored = set(db_.pool(), c.kind, c.value);
    if (c.refusal != nullptr) {
      ASSERT_FALSE(stored.ok()) << kind;
      EXPECT_EQ(stored.error().message(), c.refusal);
      continue;
    }
    ASSERT_TRUE(stored.ok()) << kind << ": " << stored.error().chain();
    EXPECT_EQ(stored->value, c.value) << kind;
  }
  // Only accepted values were written, each pending, with one row per kind.
  const auto stored = rows();
  // Seven accepted writes end up in four rows, because a later value of a kind replaces the
  // earlier one.
  ASSERT_EQ(stored.size(), 4u);
  for (const UserSetting& row : stored) EXPECT_TRUE(row.pending) << row.kind;
  EXPECT_EQ(stored[0].kind, "answer_mode");
  // The answer mode went from flip to type; the Null tried afterwards was refused and left type in
  // place.
  EXPECT_EQ(stored[0].value, R"("type")");
  EXPECT_EQ(stored[3].value, R"({"eng":{"us":true}})");
}

TEST_F(UserSettingsSync, AGuestsChangeStaysPendingAndNothingIsSent) {
  ASSERT_TRUE(set(db_.pool(), SettingKind::ReviewReminder, true).ok());
  ASSERT_TRUE(sync(db_.pool()).ok());
  // Without this wait, a push still running in the background could send its request after the
  // check for an empty request list.
  ASSERT_TRUE(common::background::wait_idle(std::chrono::seconds(20)));
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_TRUE(rows().at(0).pending);
}

TEST_F(UserSettingsSync, ASignedInChangeIsPushedAtOnceAndCleared) {
  sign_in();
  auto stored = set(db_.pool(), SettingKind::AnswerMode, std::string("type"));
  ASSERT_TRUE(stored.ok());
  // `set` returns before its push is done, so the request and the cleared flag can only be checked
  // once background work is idle.
  ASSERT_TRUE(common::background::wait_idle(std::chrono::seconds(20)));
  EXPECT_EQ(requests("PUT", api("/settings")).size(), 1u);
  EXPECT_TRUE(requests("GET", api("/settings")).empty());  // the PUT's answer is merged instead
  const Json server = server_settings()["settings"];
  ASSERT_EQ(server.size(), 1u);
  EXPECT_EQ(server[0]["value"], "type");
  // The server keeps the time of the change itself, not the time it arrived; later merges compare
  // these times.
  EXPECT_EQ(*common::parse_rfc3339(server[0]["updated_at"].get<std::string>()), stored->updated_at);
  EXPECT_FALSE(rows().at(0).pending);
}

// Plays the race by hand: the list is read as a push would read it, the rows change, and then the
// old list is cleared. This part needs no server, so sign-in comes later.
TEST_F(UserSettingsSync, AChangeMadeDuringThePushStaysPendingForTheNextSync) {
  store_local("review_reminder", "true", "2026-01-01T00:00:00Z", true);
  // Holds only review_reminder with true at second 0. The edit below stores false at second 1, so
  // the listed change is no longer the one in the table.
  const std::vector<UserSetting> pushed = *list_pending(db_.pool());
  store_local("review_reminder", "false", "2026-01-01T00:00:01Z", true);  // edited meanwhile
  store_local("answer_mode", R"("flip")", "2026-01-01T00:00:00Z", true);
  ASSERT_TRUE(clear_pending(db_.pool(), pushed).ok());
  const auto after = rows();
  EXPECT_TRUE(after[0].pending);  // answer_mode: never pushed
  EXPECT_TRUE(after[1].pending);  // review_reminder: changed since it was read
  EXPECT_EQ(after[1].value, "false");

  sign_in();
  ASSERT_TRUE(sync(db_.pool()).ok());
  // With nothing changing in between, one sync sends both remaining rows and clears them.
  for (const UserSetting& row : rows()) EXPECT_FALSE(row.pending) << row.kind;
  EXPECT_EQ(server_settings()["settings"].size(), 2u);
}

// Gives each of the four kinds one merge case. The local rows are not pending, so sync has nothing
// to push and the outcome depends on the pulled list alone.
TEST_F(UserSettingsSync, PullMergesTheNewerChangePerKindAndSkipsInvalidEntries) {
  store_local("answer_mode", R"("flip")", "2026-01-01T10:00:00Z", false);
  store_local("review_reminder", "true", "2026-01-01T10:00:00Z", false);
  store_local("session_budget", "20", "2026-01-01T10:00:00Z", false);
  store_local("voices", "{}", "2026-01-01T10:00:00Z", false);
  store_server("answer_mode", "type", "2026-01-01T10:00:00Z");            // same time: local stays
  store_server("review_reminder", false, "2026-01-01T10:00:00.000001Z");  // newer: applied
  store_server("session_budget", 0, "2026-01-02T00:00:00Z");  // newer but invalid: skipped
  store_server("voices", Json{{"eng", {{"uk", true}}}}, "2026-01-01T09:00:00Z");  // older
  sign_in();
  // Starts before the sync so that the warning about the skipped entry is captured.
  testing::LogCapture log;
  ASSERT_TRUE(sync(db_.pool()).ok());

  const auto after = rows();
  EXPECT_EQ(after[0].value, R"("flip")");
  EXPECT_EQ(after[1].value, "false");
  // The merged row takes the server's time, one microsecond after the local one, and not the time
  // of the merge. A later local time would make this device win against changes it never made.
  EXPECT_EQ(after[1].updated_at, at("2026-01-01T10:00:00.000001Z"));
  // A pulled value marked pending would be sent straight back.
  EXPECT_FALSE(after[1].pending);
  EXPECT_EQ(after[2].value, "20");
  EXPECT_EQ(after[3].value, "{}");
  EXPECT_EQ(
      log.matching("warning zari::user_settings settings pull: session_budget has 0 — skipped")
          .size(),
      1u)
      << log.all();
  EXPECT_EQ(requests("GET", api("/settings")).size(), 1u);  // nothing pending: one GET, no PUT
  EXPECT_TRUE(requests("PUT", api("/settings")).empty());
}

TEST_F(UserSettingsSync, AFailedPushIsReturnedAndLeavesTheRowsPending) {
  store_local("review_reminder", "true", "2026-01-01T00:00:00Z", true);
  sign_in();
  // The fault is used up by the first PUT, which is why the second sync below succeeds without
  // removing it.
  server_->faults().add("PUT", api("/settings"), devserver::Fault::answer(500));
  auto synced = sync(db_.pool());
  ASSERT_FALSE(synced.ok());
  EXPECT_NE(synced.error().chain().find("500"), std::string::npos) << synced.error().chain();
  EXPECT_TRUE(rows().at(0).pending);
  EXPECT_TRUE(requests("GET", api("/settings")).empty());  // no merge after a failed push
  ASSERT_TRUE(sync(db_.pool()).ok());                      // the next sync sends it again
  EXPECT_FALSE(rows().at(0).pending);
}

// Adoption ignores times, unlike the merge in a normal sync: the server's voices from January
// replace the local ones from June, even though those are newer and pending.
TEST_F(UserSettingsSync, AdoptionOverwritesLocalKindsTheServerHasAndPushesTheRest) {
  store_local("voices", R"({"eng":{"us":true}})", "2026-06-01T00:00:00Z", true);  // newer locally
  store_local("answer_mode", R"("type")", "2026-06-01T00:00:00Z", true);
  store_server("voices", Json{{"jpn", {{"a", false}}}}, "2026-01-01T00:00:00Z");
  sign_in();
  ASSERT_TRUE(adopt_account(db_.pool(), token_).ok());

  const auto after = rows();
  EXPECT_EQ(after[1].kind, "voices");
  EXPECT_EQ(after[1].value, R"({"jpn":{"a":false}})");
  // The flag is cleared along with the value, so the overwritten local change is not pushed later.
  EXPECT_FALSE(after[1].pending);
  // This row was cleared by being pushed, the voices row by being replaced.
  EXPECT_FALSE(after[0].pending);
  const auto puts = requests("PUT", api("/settings"));
  ASSERT_EQ(puts.size(), 1u);
  const Json sent = Json::parse(puts[0].body)["settings"];
  ASSERT_EQ(sent.size(), 1u);  // only the kind the server lacked
  EXPECT_EQ(sent[0]["kind"], "answer_mode");
}

TEST_F(UserSettingsSync, ATimeStampOfALocalChangeHasWholeMicroseconds) {
  common::clock::ScopedFakeClock clock(at("2026-03-04T05:06:07.123456789Z"));
  EXPECT_EQ(now(), at("2026-03-04T05:06:07.123456Z"));
}

}  // namespace
}  // namespace zari::user_settings

// The card and review pulls against the development backend (pages of 2): the merge by
// `updated_at`, server deletions, nulls keeping local values, the cursor and its query pairs,
// skipped and fatal local failures, and a page that repeats its cursor.
#include <gmock/gmock.h>

#include "sync_test_support.h"
#include "zari/flash/pull_worker.h"
#include "zari/flash/review_pull_worker.h"

namespace zari::testing {
namespace {

using models::card::Card;
using std::chrono::seconds;

class PullTest : public SyncTest {
 protected:
  // The query part of each modifications request, in order.
  std::vector<std::string> queries_on(const std::string& path) const {
    std::vector<std::string> found;
    for (const auto& request : requests_on("GET", path)) {
      auto at = request.target.find('?');
      found.push_back(at == std::string::npos ? "" : request.target.substr(at + 1));
    }
    return found;
  }

  common::Time server_time(const devserver::Json& card) const {
    return *common::parse_rfc3339(card["server_updated_at"].get<std::string>());
  }
};

TEST_F(PullTest, MergesEveryServerCardByItsEditTime) {
  TestDb db;
  sign_in(db);
  const common::Time t0 = *common::parse_rfc3339("2026-03-01T10:00:00Z");
  // Older locally, newer on the server, which has no notes: overwritten, local notes kept.
  Card older = put_local_card(db, user_id_, "local notes");
  db.exec(fmt::format("UPDATE cards SET updated_at = '{}' WHERE id = '{}'",
                      common::format_db_time(t0), older.id));
  put_server_card(older.id, t0 + seconds(10), {{"status", "known"}});
  // Newer locally: kept as it is, to push.
  Card newer = put_local_card(db, user_id_, "mine");
  db.exec(fmt::format("UPDATE cards SET updated_at = '{}' WHERE id = '{}'",
                      common::format_db_time(t0 + seconds(20)), newer.id));
  put_server_card(newer.id, t0 + seconds(5), {{"notes", "theirs"}});
  // Synced at t0, edited here since: its edit time, not its sync time, is what the server's edit
  // is judged against, so the local copy stays.
  Card edited = put_local_card(db, user_id_, "edited here");
  db.exec(fmt::format("UPDATE cards SET synced_at = '{}', updated_at = '{}' WHERE id = '{}'",
                      common::format_db_time(t0), common::format_db_time(t0 + seconds(20)),
                      edited.id));
  put_server_card(edited.id, t0 + seconds(5), {{"notes", "theirs"}});
  // Deleted on the server while it has unpushed changes here: removed.
  Card deleted = put_local_card(db, user_id_, "unpushed");
  put_server_card(deleted.id, t0);
  ASSERT_TRUE(server_->store().delete_card(user_id_, deleted.id).ok());
  // Deleted on the server and never here; new on the server; one that can never be stored.
  const std::string gone = common::new_uuid_text();
  put_server_card(gone, t0);
  ASSERT_TRUE(server_->store().delete_card(user_id_, gone).ok());
  const std::string fresh = common::new_uuid_text();
  put_server_card(fresh, t0 + seconds(1), {{"notes", "from elsewhere"}});
  const std::string too_long = common::new_uuid_text();
  devserver::Json last = put_server_card(too_long, t0, {{"notes", std::string(600, 'n')}});
  server_->clear_requests();

  auto cursor = flash::pull_worker::run(db.pool(), token_, std::nullopt);
  ASSERT_TRUE(cursor.ok()) << cursor.error().chain();

  auto merged = local_card(db, older.id);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->updated_at, t0 + seconds(10));
  EXPECT_EQ(merged->synced_at, t0 + seconds(10));
  EXPECT_EQ(merged->notes, "local notes");
  EXPECT_EQ(merged->status, models::card::CardStatus::Known);
  auto kept = local_card(db, newer.id);
  EXPECT_EQ(kept->notes, "mine");
  EXPECT_EQ(kept->synced_at, std::nullopt);
  auto edited_kept = local_card(db, edited.id);
  EXPECT_EQ(edited_kept->notes, "edited here");
  EXPECT_EQ(edited_kept->updated_at, t0 + seconds(20));
  EXPECT_FALSE(local_card(db, deleted.id));
  EXPECT_FALSE(local_card(db, gone));
  auto created = local_card(db, fresh);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->user_id, user_id_);
  EXPECT_EQ(created->notes, "from elsewhere");
  EXPECT_EQ(created->synced_at, created->updated_at);
  EXPECT_FALSE(local_card(db, too_long));
  // The cursor covers the card that could not be stored, the last one the server changed.
  EXPECT_EQ(*cursor, server_time(last));
  // Pages of two: the first request has no query, the next ones only "after".
  auto queries = queries_on("/api/cards/modifications");
  ASSERT_EQ(queries.size(), 4u);
  EXPECT_EQ(queries[0], "");
  for (std::size_t i = 1; i < queries.size(); ++i) {
    EXPECT_THAT(queries[i], ::testing::StartsWith("after="));
  }

  // From the stored cursor every request carries the same "since"; the last card comes again and
  // is judged the same way.
  server_->clear_requests();
  auto again = flash::pull_worker::run(db.pool(), token_, *cursor);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *cursor);
  for (const std::string& query : queries_on("/api/cards/modifications")) {
    EXPECT_THAT(query, ::testing::StartsWith("since=2"));
  }
}

TEST_F(PullTest, ANothingToPullPageGivesNoCursor) {
  TestDb db;
  sign_in(db);
  auto cursor = flash::pull_worker::run(db.pool(), token_, std::nullopt);
  ASSERT_TRUE(cursor.ok());
  EXPECT_EQ(*cursor, std::nullopt);
  auto reviews = flash::review_pull_worker::run(db.pool(), token_, std::nullopt);
  ASSERT_TRUE(reviews.ok());
  EXPECT_EQ(*reviews, std::nullopt);
}

TEST_F(PullTest, AWriteThatFailsForAPassingReasonEndsThePullWithoutACursor) {
  TestDb db(2);
  sign_in(db);
  const std::string id = common::new_uuid_text();
  put_server_card(id, common::clock::now());
  {
    // Another writer holds the database: the create fails busy after the busy time-out.
    auto writer = db.pool()->get();
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE((*writer)->execute("BEGIN IMMEDIATE").ok());
    auto cursor = flash::pull_worker::run(db.pool(), token_, std::nullopt);
    ASSERT_FALSE(cursor.ok());
    EXPECT_THAT(cursor.error().chain(), ::testing::HasSubstr("locked"));
    ASSERT_TRUE((*writer)->execute("ROLLBACK").ok());
  }
  auto cursor = flash::pull_worker::run(db.pool(), token_, std::nullopt);
  ASSERT_TRUE(cursor.ok()) << cursor.error().chain();
  EXPECT_TRUE(*cursor);
  EXPECT_TRUE(local_card(db, id));
}

TEST_F(PullTest, APageThatRepeatsItsCursorEndsThePull) {
  TestDb db;
  sign_in(db);
  for (const char* path : {"/api/cards/modifications", "/api/reviews/modifications"}) {
    SCOPED_TRACE(path);
    server_->faults().clear();
    devserver::Fault stuck =
        devserver::Fault::answer(200, R"({"entries":[],"metadata":{"after":"x","limit":2}})");
    stuck.times = -1;
    server_->faults().add("GET", path, stuck);
    auto result = std::string(path).find("cards") != std::string::npos
                      ? flash::pull_worker::run(db.pool(), token_, std::nullopt)
                      : flash::review_pull_worker::run(db.pool(), token_, std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error().message(), ::testing::HasSubstr("repeated its cursor x"));
  }
}

devserver::Json server_review(const std::string& id, const std::string& card_id, int rating) {
  return {{"id", id},
          {"card_id", card_id},
          {"rating", rating},
          {"reviewed_at", "2026-03-01T10:00:00Z"}};
}

// Pages that were received are stored even when a later page fails, for either pull.
TEST_F(PullTest, AFailedLaterPageKeepsThePagesReceivedBeforeIt) {
  for (const bool cards : {true, false}) {
    SCOPED_TRACE(cards ? "cards" : "reviews");
    TestDb db;
    sign_in(db);
    server_->faults().clear();
    const std::string card = common::new_uuid_text();
    std::vector<devserver::Json> reviews;
    for (int i = 0; i < 3; ++i) {
      if (cards) put_server_card(common::new_uuid_text(), common::clock::now());
      reviews.push_back(server_review(common::new_uuid_text(), card, 3));
    }
    if (!cards) {
      ASSERT_TRUE(server_->store().insert_reviews(user_id_, reviews).ok());
    }
    const char* path = cards ? "/api/cards/modifications" : "/api/reviews/modifications";
    devserver::Fault failing = devserver::Fault::answer(500);
    failing.after = 1;
    server_->faults().add("GET", path, failing);
    auto result = cards ? flash::pull_worker::run(db.pool(), token_, std::nullopt)
                        : flash::review_pull_worker::run(db.pool(), token_, std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error().chain(), ::testing::HasSubstr("500"));
    EXPECT_EQ(db.count(cards ? "SELECT count(*) FROM cards" : "SELECT count(*) FROM reviews"), 2);
  }
}

TEST_F(PullTest, ReviewsAreInsertedOnceAndStoredOnesKept) {
  TestDb db;
  sign_in(db);
  const std::string card = common::new_uuid_text();
  const std::string known = common::new_uuid_text();
  db.exec(
      fmt::format("INSERT INTO reviews (id, card_id, rating, reviewed_at, user_id) VALUES "
                  "('{}', '{}', 2, '2026-03-01 10:00:00+00:00', '{}')",
                  known, card, user_id_));
  devserver::Json with_mode = server_review(common::new_uuid_text(), card, 3);
  with_mode["mode"] = "type";
  with_mode["duration_ms"] = 1500;
  const std::string bare = common::new_uuid_text();
  ASSERT_TRUE(server_->store()
                  .insert_reviews(user_id_, {server_review(known, card, 4), with_mode,
                                             server_review(bare, common::new_uuid_text(), 1)})
                  .ok());
  server_->clear_requests();

  auto cursor = flash::review_pull_worker::run(db.pool(), token_, std::nullopt);
  ASSERT_TRUE(cursor.ok()) << cursor.error().chain();
  ASSERT_TRUE(*cursor);
  EXPECT_EQ(requests_on("GET", "/api/reviews/modifications").size(), 2u);
  EXPECT_EQ(db.count(fmt::format("SELECT rating FROM reviews WHERE id = '{}'", known)), 2);
  EXPECT_EQ(db.count("SELECT count(*) FROM reviews"), 3);
  EXPECT_EQ(db.count(fmt::format("SELECT count(*) FROM reviews WHERE id = '{}' AND mode = 'type' "
                                 "AND duration_ms = 1500 AND user_id = '{}' AND synced_at = '{}'",
                                 with_mode["id"].get<std::string>(), user_id_,
                                 common::format_db_time(**cursor))),
            1);
  EXPECT_EQ(db.count(fmt::format("SELECT count(*) FROM reviews WHERE id = '{}' AND mode IS NULL "
                                 "AND duration_ms IS NULL",
                                 bare)),
            1);

  // Pulled again: nothing changes, nothing is stored twice.
  auto again = flash::review_pull_worker::run(db.pool(), token_, *cursor);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(db.count("SELECT count(*) FROM reviews"), 3);
}

TEST_F(PullTest, AFailedReviewInsertEndsThePullAndKeepsWhatWasStored) {
  TestDb db;
  sign_in(db);
  const std::string card = common::new_uuid_text();
  std::vector<devserver::Json> reviews;
  for (int i = 0; i < 4; ++i) reviews.push_back(server_review(common::new_uuid_text(), card, 3));
  ASSERT_TRUE(server_->store().insert_reviews(user_id_, reviews).ok());
  // The fourth review (page 2, second entry) is refused by the table.
  db.exec(
      fmt::format("CREATE TRIGGER refuse BEFORE INSERT ON reviews WHEN NEW.id = '{}' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                  reviews[3]["id"].get<std::string>()));
  auto cursor = flash::review_pull_worker::run(db.pool(), token_, std::nullopt);
  ASSERT_FALSE(cursor.ok());
  EXPECT_EQ(db.count("SELECT count(*) FROM reviews"), 3);
}

}  // namespace
}  // namespace zari::testing

// The card and review pushes against the development backend: order, chunking, the optimistic
// mark (with an edit made while the request is in flight), deletions settled by 2xx or 404, and
// rows whose ids are not UUIDs left out.
#include <gmock/gmock.h>

#include "darurored/endpoints.h"
#include "sync_test_support.h"
#include "zari/flash/push_worker.h"
#include "zari/flash/review_push_worker.h"

namespace zari::testing {
namespace {

using models::card::Card;
using models::review::Review;
using ::testing::ElementsAre;

// Each test fills a fresh encrypted database, scripts the backend with faults keyed by method and
// path, runs a push and then checks two sides: the requests the server recorded and the synced_at
// of the local rows. An edit during a request is made by a fault hook that runs SQL on the local
// database while the server handles that request, so the race happens at the same point in each
// run. The server outlives a single test, so tests that count requests clear the record after
// their setup and before the push.
class PushTest : public SyncTest {};

TEST_F(PushTest, DeletionsGoFirstAndEachCardEndsAsTheServerSettledIt) {
  TestDb db;
  sign_in(db);
  Card update = put_local_card(db, user_id_, "first");
  Card known_deleted = put_local_card(db, user_id_);
  Card never_pushed_deleted = put_local_card(db, user_id_, "newer notes");
  Card rejected = put_local_card(db, user_id_);
  // A card without an owner keeps a null synced_at to the end, yet it must appear neither among
  // the requests nor in the list of cards to push.
  Card guest = put_local_card(db, std::nullopt);
  // The server knows one of the deleted cards; the other was deleted before it was ever pushed.
  put_server_card(known_deleted.id, known_deleted.updated_at);
  // Setting deleted_at by SQL leaves both rows in the table with updated_at unchanged, so it is
  // the push that has to remove them.
  db.exec(fmt::format("UPDATE cards SET deleted_at = updated_at WHERE id IN ('{}', '{}')",
                      known_deleted.id, never_pushed_deleted.id));
  // The path holds the card's id, so the 422 hits this one PUT and the other card's update is
  // answered normally.
  server_->faults().add("PUT", "/api/cards/" + rejected.id,
                        devserver::Fault::answer(422, R"({"errors":{"detail":"no"}})"));
  server_->clear_requests();

  // The run reports success although one card is refused: a refusal is kept in the row's state,
  // not returned as an error.
  ASSERT_TRUE(flash::push_worker::run(db.pool(), token_).ok());

  std::vector<std::string> methods;
  for (const auto& request : server_->requests()) methods.push_back(request.method);
  ASSERT_EQ(methods.size(), 4u);  // two deletions, then two updates; the guest card is never sent
  // Comparing methods alone leaves the order inside each pair open; what is fixed is that both
  // deletions come before both updates.
  EXPECT_THAT(std::vector<std::string>(methods.begin(), methods.begin() + 2),
              ElementsAre("DELETE", "DELETE"));
  EXPECT_THAT(std::vector<std::string>(methods.begin() + 2, methods.end()),
              ElementsAre("PUT", "PUT"));
  // Deleted on the server (204 or 404): the local rows are gone.
  EXPECT_FALSE(local_card(db, known_deleted.id));
  EXPECT_FALSE(local_card(db, never_pushed_deleted.id));
  // Accepted: synced with the server's updated_at.
  auto pushed = local_card(db, update.id);
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->synced_at, update.updated_at);
  // Refused: still to push, and the card after it was still sent.
  EXPECT_EQ(local_card(db, rejected.id)->synced_at, std::nullopt);
  EXPECT_EQ(local_card(db, guest.id)->synced_at, std::nullopt);
  // The refused card and the guest card both have a null synced_at, but the list returns one
  // entry, so the owner matters as well as the mark.
  auto to_push = flash::push_worker::list_cards_to_push(db.pool());
  ASSERT_TRUE(to_push.ok());
  ASSERT_EQ(to_push->size(), 1u);
  EXPECT_EQ(to_push->front().id, rejected.id);
}

TEST_F(PushTest, ACardEditedWhileItsPushIsInFlightStaysToPush) {
  TestDb db;
  sign_in(db);
  Card card = put_local_card(db, user_id_, "sent");
  // The edit needs an updated_at that differs from the one sent, because the mark applies to the
  // row only while that value is unchanged.
  const common::Time edited_at = card.updated_at + std::chrono::seconds(5);
  // The hook runs after the card's old content has left and before the push sees the answer, which
  // is the window in which a blind mark would hide the edit.
  server_->faults().add(
      "PUT", "/api/cards/" + card.id, devserver::Fault::hook([&] {
        db.exec(fmt::format("UPDATE cards SET notes = 'edited', updated_at = '{}' WHERE id = '{}'",
                            common::format_db_time(edited_at), card.id));
      }));

  ASSERT_TRUE(flash::push_worker::run(db.pool(), token_).ok());
  EXPECT_EQ(local_card(db, card.id)->synced_at, std::nullopt);  // the mark matched no row

  // The second run reads the edited row and sends that. Its updated_at now stays the same through
  // the request, so the mark matches and synced_at becomes edited_at.
  ASSERT_TRUE(flash::push_worker::run(db.pool(), token_).ok());
  auto after = local_card(db, card.id);
  EXPECT_EQ(after->synced_at, edited_at);
  EXPECT_EQ(after->notes, "edited");
}

// The marks wait for their chunk of accepted cards: a card edited after its own request but
// before its chunk is marked must still stay to push, and the last, partial chunk is marked too.
TEST_F(PushTest, ChunkedMarksKeepACardEditedBeforeItsChunkIsMarked) {
  TestDb db;
  sign_in(db);
  std::vector<Card> cards;
  // One card more than 500, so that the last one falls into a partial chunk that has to be marked
  // after the loop over full chunks.
  for (int i = 0; i < 501; ++i) cards.push_back(put_local_card(db, user_id_));
  // While the second card's request is in flight, the first card (already sent) is edited.
  const Card& edited = cards[0];
  const common::Time edited_at = edited.updated_at + std::chrono::seconds(5);
  // The hook hangs on the second card's path but edits the first card. By then the first is
  // accepted and waits for its chunk's mark, so the mark has to compare updated_at row by row and
  // skip this one.
  server_->faults().add(
      "PUT", "/api/cards/" + cards[1].id, devserver::Fault::hook([&] {
        db.exec(fmt::format("UPDATE cards SET notes = 'edited', updated_at = '{}' WHERE id = '{}'",
                            common::format_db_time(edited_at), edited.id));
      }));
  server_->clear_requests();

  ASSERT_TRUE(flash::push_worker::run(db.pool(), token_).ok());

  const auto requests = server_->requests();
  // 501 requests for 501 cards: the card edited during the run is not sent a second time in it,
  // but waits for the next run.
  ASSERT_EQ(requests.size(), 501u);
  ASSERT_EQ(requests[0].path, "/api/cards/" + edited.id);  // sent before the edit
  EXPECT_EQ(local_card(db, edited.id)->synced_at, std::nullopt);
  auto to_push = flash::push_worker::list_cards_to_push(db.pool());
  ASSERT_TRUE(to_push.ok());
  ASSERT_EQ(to_push->size(), 1u);  // every other card, the 501st among them, is marked
  EXPECT_EQ(to_push->front().id, edited.id);
}

TEST_F(PushTest, TheSingleCardPushesMarkOnlyAnUnchangedCard) {
  TestDb db;
  sign_in(db);
  Card card = put_local_card(db, user_id_);
  // The create request carries the card as it was read before the hook moves updated_at on by one
  // second, so the server accepts it while the local mark finds a different time and leaves
  // synced_at null.
  server_->faults().add(
      "POST", "/api/cards", devserver::Fault::hook([&] {
        db.exec(fmt::format("UPDATE cards SET updated_at = '{}' WHERE id = '{}'",
                            common::format_db_time(card.updated_at + std::chrono::seconds(1)),
                            card.id));
      }));
  ASSERT_TRUE(flash::replicator::push_created_card(db.pool(), card).ok());
  EXPECT_EQ(local_card(db, card.id)->synced_at, std::nullopt);
  // The row is read again to pick up the moved updated_at. Passing the old `card` would send a
  // time that no longer matches the row, and the mark would miss once more.
  Card changed = *local_card(db, card.id);
  ASSERT_TRUE(flash::replicator::push_updated_card(db.pool(), changed).ok());
  EXPECT_EQ(local_card(db, card.id)->synced_at, changed.updated_at);
  // No deleted_at was set here: the call takes just the id and removes the local row itself once
  // the server has answered.
  ASSERT_TRUE(flash::replicator::push_deleted_card(db.pool(), card.id).ok());
  EXPECT_FALSE(local_card(db, card.id));
  // A card the server never knew: 404 counts as done.
  Card unknown = put_local_card(db, user_id_);
  ASSERT_TRUE(flash::replicator::push_deleted_card(db.pool(), unknown.id).ok());
  EXPECT_FALSE(local_card(db, unknown.id));
}

// The server keeps its newer copy and answers with it: the local card is marked with the server's
// time (the pull then brings that copy), under the condition of its own, older edit time.
TEST_F(PushTest, APushAgainstANewerServerCopyIsMarkedWithTheServersTime) {
  for (const bool batched : {true, false}) {
    SCOPED_TRACE(batched ? "push worker" : "single card");
    TestDb db;
    sign_in(db);
    Card card = put_local_card(db, user_id_, "older here");
    const common::Time server_time = card.updated_at + std::chrono::seconds(10);
    put_server_card(card.id, server_time, {{"entry_id", card.entry_id}});
    if (batched) {
      ASSERT_TRUE(flash::push_worker::run(db.pool(), token_).ok());
    } else {
      ASSERT_TRUE(flash::replicator::push_updated_card(db.pool(), card).ok());
    }
    auto marked = local_card(db, card.id);
    EXPECT_EQ(marked->synced_at, server_time);
    EXPECT_EQ(marked->updated_at, card.updated_at);
    EXPECT_TRUE(flash::push_worker::list_cards_to_push(db.pool())->empty());
  }
}

// There is no sign_in here, so the database has no account row. Each call must then return success
// without a request, and the delete must leave the local card in place, as the last check shows.
TEST_F(PushTest, SignedOutPushesSendNothingAndSucceed) {
  TestDb db;
  Card card = put_local_card(db, std::nullopt);
  server_->clear_requests();
  EXPECT_TRUE(flash::replicator::push_created_card(db.pool(), card).ok());
  EXPECT_TRUE(flash::replicator::push_updated_card(db.pool(), card).ok());
  EXPECT_TRUE(flash::replicator::push_deleted_card(db.pool(), card.id).ok());
  EXPECT_TRUE(flash::replicator::push_dirty_reviews(db.pool()).ok());
  // The token passed here is one the backend issued, and still nothing goes out: a token alone
  // does not make this card pushable.
  EXPECT_TRUE(flash::push_worker::run(db.pool(), token_).ok());
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_TRUE(local_card(db, card.id));
}

TEST_F(PushTest, RowsWhoseIdsAreNotUuidsAreLeftOutAndNeverMarked) {
  TestDb db;
  sign_in(db);
  Card bad_id = put_local_card(db, user_id_);
  Card bad_entry = put_local_card(db, user_id_);
  Card good = put_local_card(db, user_id_);
  // The helpers create valid UUIDs, so the bad values are written by SQL afterwards. One card gets
  // a bad id and another a bad entry_id, because either is enough to keep a card back.
  db.exec(fmt::format("UPDATE cards SET id = 'not-a-uuid' WHERE id = '{}'", bad_id.id));
  db.exec(fmt::format("UPDATE cards SET entry_id = 'x' WHERE id = '{}'", bad_entry.id));
  // Both reviews belong to the valid card and leave synced_at null; they differ in the id alone,
  // 'r-1' against a real UUID.
  db.exec(
      fmt::format("INSERT INTO reviews (id, card_id, rating, reviewed_at, user_id) VALUES "
                  "('r-1', '{0}', 3, '2026-01-01 00:00:00+00:00', '{1}'), "
                  "('{2}', '{0}', 3, '2026-01-01 00:00:00+00:00', '{1}')",
                  good.id, user_id_, common::new_uuid_text()));
  server_->clear_requests();

  // The workers skip bad rows and still succeed, while the single-card push below returns an error
  // for the same kind of row.
  ASSERT_TRUE(flash::push_worker::run(db.pool(), token_).ok());
  ASSERT_TRUE(flash::review_push_worker::run(db.pool(), token_).ok());
  EXPECT_FALSE(flash::replicator::push_updated_card(db.pool(), *local_card(db, "not-a-uuid")).ok());

  auto puts = requests_on("PUT", "/api/cards/");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].path, "/api/cards/" + good.id);
  EXPECT_EQ(local_card(db, "not-a-uuid")->synced_at, std::nullopt);
  EXPECT_EQ(local_card(db, bad_entry.id)->synced_at, std::nullopt);
  auto posts = requests_on("POST", "/api/reviews");
  ASSERT_EQ(posts.size(), 1u);
  // A bad id must not be turned into the all-zero UUID and sent under it.
  EXPECT_EQ(posts[0].body.find("00000000-0000-0000-0000-000000000000"), std::string::npos);
  // One unsynced review in total, and the next check finds that it is 'r-1'; together they prove
  // that the valid review was marked.
  EXPECT_EQ(db.count("SELECT count(*) FROM reviews WHERE synced_at IS NULL"), 1);
  EXPECT_EQ(db.count("SELECT count(*) FROM reviews WHERE id = 'r-1' AND synced_at IS NULL"), 1);
}

// Inserts `count` unsynced reviews of the user.
void put_reviews(const TestDb& db, const std::string& user_id, int count) {
  auto connection = db.pool()->get();
  ASSERT_TRUE(connection.ok());
  // One transaction around all the inserts saves a commit per row, which counts with more than a
  // thousand reviews.
  ASSERT_TRUE((*connection)->execute("BEGIN").ok());
  const std::string card_id = common::new_uuid_text();
  for (int i = 0; i < count; ++i) {
    Review review = Review::make_default();
    review.card_id = card_id;
    review.user_id = user_id;
    ASSERT_TRUE(queries::reviews::insert_review(**connection, review).ok());
  }
  ASSERT_TRUE((*connection)->execute("COMMIT").ok());
}

TEST_F(PushTest, ReviewsGoOutInChunksOfAtMost500AndAreAllMarked) {
  // Holds the number of reviews to insert and the expected size of each request. For 0 reviews the
  // list is empty, and the distinct count below is 0 too.
  struct Case {
    int reviews;
    std::vector<std::size_t> chunks;
  };
  // The cases sit on the edges of the limit: 500 fills one request exactly and must not be
  // followed by an empty one, 501 adds a request of 1, and 1001 gives 500, 500 and 1.
  for (const Case& c :
       {Case{0, {}}, Case{500, {500}}, Case{501, {500, 1}}, Case{1001, {500, 500, 1}}}) {
    SCOPED_TRACE(c.reviews);
    // A new database per case keeps the counts apart; the server is shared between cases, so its
    // requests are cleared separately.
    TestDb db;
    sign_in(db);
    put_reviews(db, user_id_, c.reviews);
    server_->clear_requests();
    ASSERT_TRUE(flash::review_push_worker::run(db.pool(), token_).ok());
    std::vector<std::size_t> sizes;
    for (const auto& request : requests_on("POST", "/api/reviews")) {
      sizes.push_back(devserver::Json::parse(request.body)["reviews"].size());
    }
    EXPECT_EQ(sizes, c.chunks);
    EXPECT_EQ(db.count("SELECT count(*) FROM reviews WHERE synced_at IS NULL"), 0);
    // One mark per accepted chunk, one time for all of its reviews.
    EXPECT_EQ(db.count("SELECT count(DISTINCT synced_at) FROM reviews"),
              static_cast<std::int64_t>(c.chunks.size()));
  }
}

TEST_F(PushTest, ARefusedChunkStaysUnsyncedAndTheNextChunksAreStillSent) {
  // The call reads only the status: a 404 is a refusal like any other error status.
  for (const int status : {503, 404}) {
    SCOPED_TRACE(status);
    TestDb db;
    sign_in(db);
    server_->clear_requests();
    put_reviews(db, user_id_, 1200);
    server_->faults().add("POST", "/api/reviews", devserver::Fault::answer(status));
    ASSERT_TRUE(flash::review_push_worker::run(db.pool(), token_).ok());
    EXPECT_EQ(requests_on("POST", "/api/reviews").size(), 3u);
    EXPECT_EQ(db.count("SELECT count(*) FROM reviews WHERE synced_at IS NULL"), 500);
    ASSERT_TRUE(flash::review_push_worker::run(db.pool(), token_).ok());
    EXPECT_EQ(db.count("SELECT count(*) FROM reviews WHERE synced_at IS NULL"), 0);
  }
}

TEST(ReviewParamsItem, ClampsTheRatingAndSendsOnlyExactModes) {
  struct Case {
    std::int32_t rating;
    std::optional<std::string> mode;
    std::optional<std::int32_t> duration;
    std::string json;
  };
  const std::string id = "3c2b1a09-8f7e-4d6c-9b5a-4f3e2d1c0b9a";
  const std::string card = "0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a";
  // The expected text is put together as head, the case's middle part and tail, with keys in
  // alphabetical order: card_id, duration_ms, id, mode, rating, reviewed_at.
  const std::string tail = R"(,"reviewed_at":"2026-01-02T03:04:05Z"})";
  const std::string head = R"({"reviews":[{"card_id":")" + card + "\"";
  // Ratings are held to 1 through 4, so 0 becomes 1 and 7 becomes 4. "Flip" is left out because
  // modes are matched with their case, and a missing duration or mode drops its key instead of
  // sending null.
  for (const Case& c : {
           Case{0, "flip", 1200,
                R"(,"duration_ms":1200,"id":")" + id + R"(","mode":"flip","rating":1)"},
           Case{7, "type", std::nullopt, R"(,"id":")" + id + R"(","mode":"type","rating":4)"},
           Case{3, "Flip", std::nullopt, R"(,"id":")" + id + R"(","rating":3)"},
           Case{2, std::nullopt, 5, R"(,"duration_ms":5,"id":")" + id + R"(","rating":2)"},
       }) {
    Review review;
    review.id = id;
    review.card_id = card;
    review.rating = c.rating;
    review.mode = c.mode;
    review.duration_ms = c.duration;
    review.reviewed_at = *common::parse_rfc3339("2026-01-02T03:04:05Z");
    darurored::api::types::ReviewParams params{{flash::review_push_worker::params_item(review)}};
    EXPECT_EQ(darurored::api::types::to_json_text(params), head + c.json + tail + "]}");
  }
}

}  // namespace
}  // namespace zari::testing

// The pull of trained scheduler parameters, and the immediate pushes that the local edits start.
#include <gmock/gmock.h>

#include "common/background.h"
#include "sync_test_support.h"
#include "zari/flash/mod.h"
#include "zari/settings.h"
#include "zari/srs/mod.h"
#include "zari/srs/parameters.h"

namespace zari::testing {
namespace {

class ParametersPullTest : public SyncTest {
 protected:
  // Needs a prior sign_in: both the result and the optional account inside it are dereferenced.
  account::Account stored_account(const TestDb& db) const {
    auto stored = account::get_account(db.pool());
    EXPECT_TRUE(stored.ok() && *stored);
    return **stored;
  }
  // Gives nullopt for a missing entry. A failed read gives nullopt too, but the expectation has
  // then already failed the test.
  std::optional<std::string> stored_text(const TestDb& db) const {
    auto text = settings::get(db.pool(), srs::parameters::parameters_key(user_id_));
    EXPECT_TRUE(text.ok());
    return text.ok() ? *text : std::nullopt;
  }
};

TEST_F(ParametersPullTest, StoresTheTrainedParametersAndTheNextGradingUsesThem) {
  TestDb db;
  sign_in(db);
  std::vector<double> trained(21, 0.5);
  trained[0] = 0.2120000000001;
  trained[2] = 30.0;  // a very different first-good stability shows the list is used
  ASSERT_TRUE(server_->store()
                  .set_fsrs_parameters(user_id_, {{"params", trained},
                                                  {"review_count", -3},
                                                  {"trained_at", "2026-04-01T00:00:00Z"}})
                  .ok());
  ASSERT_TRUE(srs::parameters::pull(db.pool(), stored_account(db)).ok());
  auto stored = srs::parameters::stored_parameters(db.pool());
  ASSERT_TRUE(stored);
  // The server sent -3; a negative count reads back as 0.
  EXPECT_EQ(stored->review_count, 0u);
  EXPECT_EQ(stored->params.size(), 21u);
  // The comma right after 0.212 proves the rounding: unrounded, the text would go on with the
  // remaining digits of 0.2120000000001.
  EXPECT_THAT(*stored_text(db), ::testing::HasSubstr("[0.212,"));

  const std::string entry = db.add_entry("cat");
  auto card = flash::create_card_from_entry(db.pool(), entry, "eng", {});
  ASSERT_TRUE(card.ok());
  // A passing first grade starts a new card at the stability in params[2]. The neighbouring
  // entries are 0.5, so a wrong index would miss the expected 30 by far.
  auto graded = srs::grade_card(db.pool(), *card, true, {});
  ASSERT_TRUE(graded.ok());
  EXPECT_NEAR(*graded->stability, 30.0, 1e-4);

  // None on the server any more: the entry goes and the defaults apply again.
  ASSERT_TRUE(server_->store().set_fsrs_parameters(user_id_, nullptr).ok());
  ASSERT_TRUE(srs::parameters::pull(db.pool(), stored_account(db)).ok());
  EXPECT_EQ(stored_text(db), std::nullopt);
}

TEST_F(ParametersPullTest, AFailedRequestLeavesTheStoredParameters) {
  TestDb db;
  sign_in(db);
  // The text need not be a valid parameter list, as the test only watches whether it is replaced
  // or removed.
  ASSERT_TRUE(settings::set(db.pool(), srs::parameters::parameters_key(user_id_), "kept").ok());
  server_->faults().add("GET", "/api/reviews/parameters", devserver::Fault::answer(500));
  auto pulled = srs::parameters::pull(db.pool(), stored_account(db));
  ASSERT_FALSE(pulled.ok());
  EXPECT_THAT(pulled.error().message(), ::testing::HasSubstr("status 500"));
  // A failed request must not be taken for the server having no parameters, the case in which the
  // pull removes the entry.
  EXPECT_EQ(stored_text(db), "kept");
}

class ImmediatePushTest : public SyncTest {};

TEST_F(ImmediatePushTest, EveryLocalEditReachesTheServerWithoutAPass) {
  TestDb db;
  sign_in(db);
  const std::string entry = db.add_entry("dog");
  // Pushes run in the background, so requests and sync marks may be checked only after this. A
  // failed ASSERT inside a lambda leaves only the lambda: a time-out fails the test but does not
  // stop it.
  auto wait = [] { ASSERT_TRUE(common::background::wait_idle(std::chrono::seconds(30))); };

  auto created = flash::create_card_from_entry(db.pool(), entry, "eng", {});
  ASSERT_TRUE(created.ok());
  wait();
  EXPECT_EQ(requests_on("POST", "/api/cards").size(), 1u);
  // Equal times mean that the server has the card's latest edit; a later local edit moves
  // updated_at ahead again.
  EXPECT_EQ(local_card(db, created->id)->synced_at, local_card(db, created->id)->updated_at);

  ASSERT_TRUE(flash::update_card(db.pool(), {created->id, "noted"}).ok());
  ASSERT_TRUE(srs::set_card_status(db.pool(), created->id, models::card::CardStatus::Known).ok());
  // Grades from the copy returned at creation, which predates the note and the status change.
  ASSERT_TRUE(srs::grade_card(db.pool(), *created, false, {}).ok());
  wait();
  // The note, the status and the grade each push the card, giving 3 requests that are not merged
  // into one; the grade also posts its review.
  EXPECT_EQ(requests_on("PUT", "/api/cards/" + created->id).size(), 3u);
  EXPECT_EQ(requests_on("POST", "/api/reviews").size(), 1u);
  EXPECT_EQ(db.count("SELECT count(*) FROM reviews WHERE synced_at IS NULL"), 0);
  auto on_server = server_->store().card_modifications(user_id_, std::nullopt, 0, 10);
  ASSERT_TRUE(on_server.ok());
  ASSERT_EQ(on_server->entries.size(), 1u);
  // The note survives although the grade was given the older copy of the card, so grading must not
  // write that copy's notes back.
  EXPECT_EQ(on_server->entries[0]["notes"], "noted");

  ASSERT_TRUE(flash::delete_card(db.pool(), created->id).ok());
  wait();
  // A card merely marked with deleted_at would still be found here; finding none means the row
  // itself went once the server took the delete.
  EXPECT_FALSE(local_card(db, created->id));
  // Deleting by entry pushes each card's delete; a failing one does not stop the next.
  auto a = flash::create_card_from_entry(db.pool(), entry, "eng", {});
  // A second card on the same entry, in another language, gives the delete by entry two cards to
  // push.
  auto b = flash::create_card_from_entry(db.pool(), entry, "jpn", {});
  ASSERT_TRUE(a.ok() && b.ok());
  wait();
  server_->faults().add("DELETE", "/api/cards/*", devserver::Fault::answer(500));
  ASSERT_TRUE(flash::delete_card_by_entry_id(db.pool(), entry).ok());
  wait();
  // One request from the single delete above and two from the delete by entry. The refused one is
  // not tried again here.
  EXPECT_EQ(requests_on("DELETE", "/api/cards/").size(), 3u);
  EXPECT_EQ(db.count("SELECT count(*) FROM cards"), 1);  // the one whose delete failed
}

TEST_F(ImmediatePushTest, AFailedPushNeverFailsTheEdit) {
  TestDb db;
  sign_in(db);
  const std::string entry = db.add_entry("owl");
  devserver::Fault down = devserver::Fault::answer(503);
  // With -1 the fault never runs out, so every request gets the 503, however many pushes follow.
  down.times = -1;
  server_->faults().add("*", "/api/*", down);
  auto created = flash::create_card_from_entry(db.pool(), entry, "eng", {});
  ASSERT_TRUE(created.ok());
  ASSERT_TRUE(srs::grade_card(db.pool(), *created, true, {}).ok());
  // Waiting lets the pushes run and fail first; otherwise the missing sync marks below could just
  // mean that they had not started.
  ASSERT_TRUE(common::background::wait_idle(std::chrono::seconds(30)));
  EXPECT_EQ(local_card(db, created->id)->synced_at, std::nullopt);
  // The review stays stored and unsynced, which leaves it for a later pass to push.
  EXPECT_EQ(db.count("SELECT count(*) FROM reviews WHERE synced_at IS NULL"), 1);
}

}  // namespace
}  // namespace zari::testing

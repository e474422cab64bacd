// The statements on reviews, accounts, settings, user settings, the event spool and the enabled
// dictionaries, against a real user.db.
#include <gtest/gtest.h>

#include <thread>

#include "common/uuid.h"
#include "queries_fixture.h"
#include "zari/queries/accounts.h"
#include "zari/queries/cards.h"
#include "zari/queries/dictionaries.h"
#include "zari/queries/event_spool.h"
#include "zari/queries/reviews.h"
#include "zari/queries/settings.h"
#include "zari/queries/user_settings.h"

namespace q = zari::queries;
using zari::models::review::Review;

namespace {

// The two ids stand for two signed-in owners. A review with no user id belongs to guest use, so
// together they give three kinds of owner to keep apart.
const std::string kAnn = "0b8e5f5e-3f0b-4e5c-9d7e-6a1e2f3c4d5e";
const std::string kBob = "7c9d1a2b-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

common::Time at(std::int64_t seconds) {
  return common::Time(std::chrono::seconds(seconds));
}

// Passing no user makes a guest review. Rating, duration and mode keep their defaults, so a test
// that needs other values sets them on the returned record.
Review review_of(const std::optional<std::string>& user, std::int64_t seconds) {
  Review review = Review::make_default();
  review.user_id = user;
  review.reviewed_at = at(seconds);
  return review;
}

class Tables : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on to use a store
  // without a pool. GoogleTest builds a new fixture for each test, which is why ids and row counts
  // below start from an empty store.
  void SetUp() override { ASSERT_TRUE(store_.pool()) << "the test database did not open"; }
  zari::testing::UserDb store_;
};

}  // namespace

TEST_F(Tables, ReviewsKeepOptionalColumnsNullAndOwnersApart) {
  auto db = store_.connection();
  // This review keeps the default time instead of a small one, so it is newer than the one at 20
  // seconds and comes first in the pace list below.
  Review bare = Review::make_default();
  bare.user_id = kAnn;
  ASSERT_TRUE(q::reviews::insert_review(db, bare).ok());
  Review full = review_of(kAnn, 20);
  full.duration_ms = 1500;
  full.mode = "type";
  // A rating other than the default of 3 shows that the column is really written and read back.
  full.rating = 1;
  ASSERT_TRUE(q::reviews::insert_review(db, full).ok());
  ASSERT_TRUE(q::reviews::insert_review(db, review_of(kBob, 30)).ok());
  Review guest = review_of(std::nullopt, 40);
  ASSERT_TRUE(q::reviews::insert_review(db, guest).ok());

  auto pushed = q::reviews::reviews_to_push(db, kAnn);
  ASSERT_TRUE(pushed.ok());
  ASSERT_EQ(pushed->size(), 2u);
  // The order of the pushed rows is left open, so each is matched by its id. Comparing whole
  // records also checks that duration and mode come back empty for the bare review, not as zero or
  // empty text.
  for (const Review& r : *pushed) EXPECT_EQ(r, r.id == bare.id ? bare : full);
  // No user means the guest's rows, not the rows of all owners: of the four stored reviews just
  // one is returned.
  EXPECT_EQ(q::reviews::reviews_to_push(db, std::nullopt)->size(), 1u);

  auto pace = q::reviews::recent_reviews(db, kAnn);
  ASSERT_EQ(pace->size(), 2u);
  EXPECT_EQ((*pace)[1], (q::reviews::PaceSample{at(20), 1500, "type"}));  // newest first

  // An empty id list must succeed and mark nothing. A statement that took it as "no filter" would
  // bring the count below down from 2.
  ASSERT_TRUE(q::reviews::mark_reviews_synced(db, {}, at(99)).ok());
  EXPECT_EQ(q::reviews::reviews_to_push(db, kAnn)->size(), 2u);
  ASSERT_TRUE(q::reviews::mark_reviews_synced(db, {full.id}, at(99)).ok());
  EXPECT_EQ(q::reviews::reviews_to_push(db, kAnn)->size(), 1u);

  // A pulled review whose id is stored changes nothing.
  Review pulled = full;
  // The copy differs from the stored row in owner and sync mark. Had it replaced that row, Bob
  // would have two reviews to push, not the single one inserted for him above.
  pulled.synced_at.reset();
  pulled.user_id = kBob;
  ASSERT_TRUE(q::reviews::insert_pulled_review(db, pulled).ok());
  EXPECT_TRUE(q::reviews::reviews_to_push(db, kBob)->size() == 1u);
  // The plain insert refuses the same id that the pulled insert passes over quietly, so a clash
  // among local reviews shows up as an error.
  EXPECT_FALSE(q::reviews::insert_review(db, pulled).ok());
}

TEST_F(Tables, GuestAdoptionMovesOnlyGuestRowsAndIsAllOrNothing) {
  auto db = store_.connection();
  zari::models::card::Card guest_card = zari::models::card::Card::make_default();
  ASSERT_TRUE(q::cards::insert_card(db, guest_card).ok());
  ASSERT_TRUE(q::reviews::insert_review(db, review_of(std::nullopt, 10)).ok());
  ASSERT_TRUE(q::reviews::insert_review(db, review_of(kBob, 10)).ok());

  // A failing second statement rolls back the first.
  ASSERT_TRUE(db->execute("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON reviews BEGIN "
                          "SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  // In SQLite, ABORT undoes the statement that hit it but leaves earlier statements of the
  // transaction in place. The card therefore loses its new owner again only because the adoption
  // rolls back as a whole.
  EXPECT_FALSE(q::cards::adopt_guest_data(db, kAnn).ok());
  EXPECT_EQ(q::cards::card_by_id(db, guest_card.id)->user_id, std::nullopt);
  // The trigger would refuse the second attempt as well, so it has to go first. Temporary triggers
  // belong to the connection that made them, hence the same db.
  ASSERT_TRUE(db->execute("DROP TRIGGER temp.refuse").ok());

  ASSERT_TRUE(q::cards::adopt_guest_data(db, kAnn).ok());
  EXPECT_EQ(q::cards::card_by_id(db, guest_card.id)->user_id, kAnn);
  // Ann goes from no reviews to one, Bob keeps his one and the guest has none left. The adopted
  // review also still counts as waiting to be pushed.
  EXPECT_EQ(q::reviews::reviews_to_push(db, kAnn)->size(), 1u);
  EXPECT_EQ(q::reviews::reviews_to_push(db, kBob)->size(), 1u);
  EXPECT_TRUE(q::reviews::reviews_to_push(db, std::nullopt)->empty());
}

TEST_F(Tables, TheAccountRowFromSignInToSignOut) {
  auto db = store_.connection();
  // The star opens the result and leaves an optional: an empty table is a successful read without
  // an account, not an error.
  EXPECT_EQ(*q::accounts::first_account(db), std::nullopt);
  // The values here are user id, email, username and token, while the stored Account compared
  // below has the token third and the username last. All are strings, so a mix-up would compile.
  auto created = q::accounts::insert_account(db, {kAnn, "a@x.org", "ann", "tok"});
  ASSERT_TRUE(created.ok()) << created.error().chain();
  EXPECT_EQ(*created,
            (q::accounts::Account{kAnn, "a@x.org", "tok", std::nullopt, std::nullopt, "ann"}));
  EXPECT_FALSE(q::accounts::insert_account(db, {kAnn, "b", "b", "b"}).ok());

  EXPECT_EQ(q::accounts::update_profile(db, {kAnn, "new@x.org", "anna"})->email, "new@x.org");
  EXPECT_EQ(q::accounts::update_cards_cursor(db, kAnn, at(5))->synced_at, at(5));
  // Each cursor has its own column. After this update the cards cursor is still at 5 seconds and
  // the name still "anna", so neither earlier change was overwritten.
  auto both = q::accounts::update_reviews_cursor(db, kAnn, at(6));
  EXPECT_EQ(both->reviews_synced_at, at(6));
  EXPECT_EQ(both->synced_at, at(5));
  EXPECT_EQ(both->username, "anna");
  // An UPDATE that matches no row is no error to SQLite. The three calls must turn that case into
  // "Record not found" themselves.
  for (auto missing : {q::accounts::update_profile(db, {kBob, "e", "u"}),
                       q::accounts::update_cards_cursor(db, kBob, at(1)),
                       q::accounts::update_reviews_cursor(db, kBob, at(1))}) {
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "Record not found");
  }
  EXPECT_EQ(q::accounts::first_account(db)->value().user_id, kAnn);
  ASSERT_TRUE(q::accounts::delete_account(db, kAnn).ok());
  EXPECT_EQ(*q::accounts::first_account(db), std::nullopt);
}

TEST_F(Tables, AFailedAccountReadIsAnErrorNotGuestUse) {
  auto db = store_.connection();
  ASSERT_TRUE(q::accounts::insert_account(db, {kAnn, "a@x.org", "ann", "tok"}).ok());
  // The text is stored without complaint and fails only when the row is read as a time. Returning
  // an empty optional at that point would look just like having no account.
  ASSERT_TRUE(db->run("UPDATE accounts SET synced_at = 'yesterday'").ok());
  auto read = q::accounts::first_account(db);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), "Invalid datetime yesterday");
}

TEST_F(Tables, LocalSettingsAreKeyedValues) {
  auto db = store_.connection();
  EXPECT_EQ(*q::settings::get(db, "install_id"), std::nullopt);
  ASSERT_TRUE(q::settings::set(db, "install_id", "a").ok());
  // Setting a key again replaces its value. The apostrophe would end the string early if the value
  // were pasted into the SQL text, so it checks that the value is passed as data.
  ASSERT_TRUE(q::settings::set(db, "install_id", "it's b").ok());
  EXPECT_EQ(*q::settings::get(db, "install_id"), "it's b");
  ASSERT_TRUE(q::settings::remove(db, "install_id").ok());
  EXPECT_EQ(*q::settings::get(db, "install_id"), std::nullopt);
}

TEST_F(Tables, PendingMarksClearOnlyForTheValueThatWasPushed) {
  using zari::models::user_setting::UserSetting;
  auto db = store_.connection();
  // This is 1,000,000.12 seconds. The fraction must survive storage, because a time cut to whole
  // seconds would differ from pushed_time in the checks below.
  const common::Time pushed_time = common::Time(std::chrono::microseconds(1'000'000'120'000));
  ASSERT_TRUE(q::user_settings::upsert(db, {"voices", "{}", pushed_time, true}).ok());
  ASSERT_TRUE(q::user_settings::upsert(db, {"answer_mode", "\"flip\"", at(10), true}).ok());
  ASSERT_TRUE(q::user_settings::upsert(db, {"review_reminder", "true", at(10), false}).ok());
  auto pending = q::user_settings::list_pending(db);
  ASSERT_EQ(pending->size(), 2u);

  // The answer mode changes while the push is under way; only the voices mark clears.
  ASSERT_TRUE(q::user_settings::upsert(db, {"answer_mode", "\"type\"", at(11), true}).ok());
  // The list still holds the answer mode as it was read, "flip" at 10 seconds, while the table now
  // has "type" at 11. The clearing must compare with the stored row; going by kind alone would
  // lose the newer change.
  ASSERT_TRUE(q::user_settings::clear_pending_rows(db, *pending).ok());
  auto left = q::user_settings::list_pending(db);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0], (UserSetting{"answer_mode", "\"type\"", at(11), true}));

  auto all = q::user_settings::list_all(db);
  ASSERT_EQ(all->size(), 3u);
  // The list is ordered by kind, which puts review_reminder between the two rows looked at here.
  EXPECT_EQ((*all)[0].kind, "answer_mode");
  EXPECT_EQ((*all)[2], (UserSetting{"voices", "{}", pushed_time, false}));
  EXPECT_EQ(q::user_settings::by_kind(db, "voices")->value().updated_at, pushed_time);
  EXPECT_EQ(*q::user_settings::by_kind(db, "session_budget"), std::nullopt);

  // An upsert sets the mark both ways: a local change marks a row already pushed, and a value
  // taken from the server clears the mark of a row that was waiting.
  ASSERT_TRUE(q::user_settings::upsert(db, {"review_reminder", "false", at(12), true}).ok());
  ASSERT_TRUE(q::user_settings::upsert(db, {"answer_mode", "\"flip\"", at(13), false}).ok());
  auto marked = q::user_settings::list_pending(db);
  ASSERT_TRUE(marked.ok());
  ASSERT_EQ(marked->size(), 1u);
  EXPECT_EQ((*marked)[0], (UserSetting{"review_reminder", "false", at(12), true}));
}

TEST_F(Tables, TheSpoolIsTrimmedToTheNewestIdsAndReadInBatches) {
  auto db = store_.connection();
  EXPECT_EQ(*q::event_spool::highest_id(db), std::nullopt);
  {
    // One transaction holds the appends together, which spares a separate commit for each of the
    // 5003 rows. Ids start at 1 and i at 0, so event i gets id i + 1.
    auto tx = sqlite::Transaction::begin(db);
    ASSERT_TRUE(tx.ok());
    for (int i = 0; i < 5003; ++i) {
      ASSERT_TRUE(q::event_spool::append(db, "e", at(i), "{\"i\":" + std::to_string(i) + "}").ok());
    }
    ASSERT_TRUE(tx->commit().ok());
  }
  // The bound is fixed before anything is sent, so a flush has a definite end even when events are
  // added meanwhile.
  auto bound = q::event_spool::highest_id(db);
  ASSERT_EQ(**bound, 5003);
  // The newest 5000 ids are kept: 5003 - 5000 = 3, so the oldest one left is 4. A batch then gives
  // at most 500 rows, lowest ids first.
  ASSERT_TRUE(q::event_spool::trim(db).ok());
  auto first = q::event_spool::batch(db, **bound);
  ASSERT_EQ(first->size(), 500u);
  EXPECT_EQ(first->front().id, 4);  // ids 1 to 3 are gone
  EXPECT_EQ(first->front().props, "{\"i\":3}");
  EXPECT_EQ(first->front().occurred_at, at(3));

  // A flush: later events stay, sent batches go, and the trim removes nothing more.
  ASSERT_TRUE(q::event_spool::append(db, "late", at(9999), "{}").ok());
  std::size_t sent = 0;
  // Deleting through the last id of a batch is what moves the loop on; without it the same rows
  // would come back. Ids 5 to 5003 go in nine batches of 500 and one of 499. The event with id
  // 5004 lies above the bound and cannot keep the loop running.
  while (true) {
    ASSERT_TRUE(q::event_spool::trim(db).ok());
    auto batch = q::event_spool::batch(db, **bound);
    ASSERT_TRUE(batch.ok());
    if (batch->empty()) break;
    sent += batch->size();
    ASSERT_TRUE(q::event_spool::delete_through(db, batch->back().id).ok());
  }
  // The late event pushed the cap on by one: the trim dropped the oldest unsent id (4).
  EXPECT_EQ(sent, 4999u);
  auto rest = q::event_spool::batch(db, 1'000'000);
  ASSERT_EQ(rest->size(), 1u);
  EXPECT_EQ(rest->front().name, "late");
  EXPECT_EQ(rest->front().id, 5004);

  // Ids are never handed out twice, also after the newest row is deleted.
  ASSERT_TRUE(q::event_spool::delete_through(db, 5004).ok());
  ASSERT_TRUE(q::event_spool::append(db, "next", at(1), "{}").ok());
  // A plain SQLite rowid would start again at 1 in the emptied table. The id after 5004 must be
  // 5005, even though no row is left to count from.
  EXPECT_EQ(**q::event_spool::highest_id(db), 5005);
}

TEST_F(Tables, EnablingKeepsIdsAndDisablingNeverLeavesNone) {
  namespace d = q::dictionaries;
  auto db = store_.connection();
  EXPECT_EQ(d::disable(db, "eng", "eng").error().message(), d::kLastDictionary);  // empty table
  auto eng = d::enable(db, "eng", "eng");
  ASSERT_TRUE(eng.ok());
  // Enabling a pair again succeeds and returns the existing row, so anything that holds its id
  // stays valid.
  EXPECT_EQ(d::enable(db, "eng", "eng")->id, eng->id);
  EXPECT_EQ(d::list_all(db)->size(), 1u);
  EXPECT_EQ(d::disable(db, "eng", "eng").error().message(), d::kLastDictionary);

  ASSERT_TRUE(d::enable(db, "jpn", "eng").ok());
  // The order within a pair counts: "jpn", "eng" is enabled but "eng", "jpn" is not. With two rows
  // present, disabling an absent pair succeeds, while on the empty table above it was refused.
  EXPECT_TRUE(d::disable(db, "eng", "jpn").ok());  // not enabled: nothing changes
  EXPECT_EQ(d::list_all(db)->size(), 2u);
  EXPECT_TRUE(d::disable(db, "eng", "eng").ok());
  // An absent pair is reported as a not-found error, unlike the settings lookups, which return an
  // empty optional.
  EXPECT_TRUE(common::is_not_found(d::by_pair(db, "eng", "eng").error()));
  EXPECT_EQ(d::by_pair(db, "jpn", "eng")->lang_alpha, "jpn");
}

TEST(Dictionaries, TwoDisablesAtOnceLeaveOnePairEnabled) {
  namespace d = q::dictionaries;
  zari::testing::UserDb store(2);
  ASSERT_TRUE(store.pool());
  // Whether the two threads really overlap is a matter of timing, so the race is run 20 times. A
  // round ends with one pair left, and enabling both at the start of the next restores the two.
  for (int round = 0; round < 20; ++round) {
    {
      auto db = store.connection();
      ASSERT_TRUE(d::enable(db, "eng", "eng").ok());
      ASSERT_TRUE(d::enable(db, "jpn", "jpn").ok());
    }
    // The threads get a connection each, so the database has to order the two disables, not a
    // shared connection object.
    auto a = store.pool()->get();
    auto b = store.pool()->get();
    ASSERT_TRUE(a.ok() && b.ok());
    common::Status first;
    common::Status second;
    std::thread one([&] { first = d::disable(*a, "eng", "eng"); });
    std::thread two([&] { second = d::disable(*b, "jpn", "jpn"); });
    one.join();
    two.join();
    // Exactly one call may succeed. If both could count two rows before either deleted its own,
    // both would succeed and no dictionary would be left. The statuses are read after the joins,
    // so the threads no longer write them.
    EXPECT_NE(first.ok(), second.ok()) << "round " << round;
    EXPECT_EQ(d::list_all(*a)->size(), 1u) << "round " << round;
  }
}

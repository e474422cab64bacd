// Grading and status changes on a real database: the card and its review written together, the
// scheduler's outcome stored, the trained parameters used when they are valid.
#include <gtest/gtest.h>

#include "common/clock.h"
#include "flash_test_db.h"
#include "zari/flash/mod.h"
#include "zari/queries/cards.h"
#include "zari/queries/reviews.h"
#include "zari/settings.h"
#include "zari/srs/mod.h"
#include "zari/srs/parameters.h"

namespace zari::srs {
namespace {

using namespace std::chrono_literals;
using models::card::Card;
using models::card::CardStatus;
using models::card::ZariCard;
using testing::TestDb;

// Grades cards at a fixed time and reads the rows back, so the checks cover what was stored and
// not just what was returned. new_card and set_state prepare a row, stored fetches the card with
// its reviews, and expect_outcome compares the card with recorded outcomes. grade_card_at takes
// its time as an argument, whereas set_card_status reads the clock, so the status test installs a
// fake one. kNow carries microseconds, so a fraction lost on the way to the database would show up
// as a mismatch.
const common::Time kNow = *common::parse_db_time("2026-09-12 10:00:00.123456");

struct Stored {
  Card card;
  std::vector<models::review::Review> reviews;
};

// The card must exist, because the lookup result is dereferenced unchecked. The reviews are
// selected without an order, so the tests look at the first one only after making sure that there
// is exactly one.
Stored stored(const TestDb& db, const std::string& card_id) {
  auto connection = db.pool()->get();
  EXPECT_TRUE(connection.ok());
  Stored out;
  out.card = *queries::cards::card_by_id(**connection, card_id);
  auto reviews = (*connection)
                     ->query_all("SELECT * FROM reviews WHERE card_id = ?",
                                 queries::reviews::read_review, card_id);
  EXPECT_TRUE(reviews.ok()) << reviews.error().chain();
  out.reviews = *reviews;
  return out;
}

// The returned card is a snapshot. Tests change the row afterwards through set_state and still
// pass this older struct to grade_card_at, which shows that grading starts from the stored row and
// not from the argument.
ZariCard new_card(const TestDb& db) {
  auto card = flash::create_card_from_entry(db.pool(), db.add_entry("apple"), "eng", {});
  EXPECT_TRUE(card.ok()) << card.error().chain();
  return *card;
}

// Gives the card a memory state, a last review and a status straight in the table.
void set_state(const TestDb& db, const std::string& id, double s, double d,
               std::optional<common::Time> last_review, const char* status = "learning") {
  // synced_at is filled so that the row counts as synced beforehand; only then does a later check
  // for an empty synced_at prove that a change cleared it.
  db.exec("UPDATE cards SET stability = " + std::to_string(s) + ", difficulty = " +
          std::to_string(d) + ", status = '" + status + "', last_reviewed_at = " +
          (last_review ? "'" + common::format_db_time(*last_review) + "'" : "NULL") +
          ", synced_at = updated_at WHERE id = '" + id + "'");
}

// Next states of the default parameters at retention 0.9, from the vectors of the independent
// FSRS-6 implementation (tests/data/srs/fsrs_vectors.json), so that no expectation comes from the
// scheduler under test.
struct Outcome {
  double stability;
  double difficulty;
  // Equal to the stability in the constants below: at retention 0.9 the next review falls due when
  // recall reaches 90%, which is how stability is defined.
  double interval_days;
};
constexpr Outcome kNewGood{2.30649995803833, 2.1181039810180664, 2.30649995803833};
constexpr Outcome kFiveFiveAgainAfterTenDays{1.0424615144729614, 8.34176254272461,
                                             1.0424615144729614};
// State (5, 5) answered "good" after 0, 1 and 2 days.
constexpr Outcome kFiveFiveGood[] = {
    {5.0, 4.990228176116943, 5.0},
    {8.269210815429688, 4.990228176116943, 8.269210815429688},
    {11.025182723999023, 4.990228176116943, 11.025182723999023},
};

// The card's stored memory state and due time against `expected` (graded at `now`), to the
// precision the two implementations share.
void expect_outcome(const Card& card, const Outcome& expected, common::Time now) {
  // A failed ASSERT leaves only this helper, not the calling test, but it does keep the
  // dereferences below from touching empty optionals.
  ASSERT_TRUE(card.stability && card.difficulty && card.next_review_at);
  EXPECT_NEAR(*card.stability, expected.stability, 1e-5 * expected.stability);
  EXPECT_NEAR(*card.difficulty, expected.difficulty, 1e-5 * expected.difficulty);
  const double due = expected.interval_days * 86400.0;
  // One second allows for rounding the interval to whole seconds, and the rest is the relative
  // tolerance. For 2.3065 days, about 199282 s, the total is close to 3 s.
  EXPECT_NEAR(std::chrono::duration<double>(*card.next_review_at - now).count(), due,
              1.0 + 1e-5 * due);
}

TEST(SrsGrading, NewCardAnsweredRightGetsTheFirstGoodOutcome) {
  TestDb db;
  const ZariCard card = new_card(db);
  auto graded = grade_card_at(db.pool(), card, true, {1500, ReviewMode::Type}, kNow);
  ASSERT_TRUE(graded.ok()) << graded.error().chain();

  const Stored row = stored(db, card.id);
  expect_outcome(row.card, kNewGood, kNow);
  EXPECT_EQ(row.card.last_reviewed_at, kNow);
  EXPECT_EQ(row.card.updated_at, kNow);
  EXPECT_EQ(row.card.status, CardStatus::Learning);
  // A graded row has to be sent again, so it must carry no sync time.
  EXPECT_FALSE(row.card.synced_at.has_value());
  EXPECT_EQ(graded->stability, row.card.stability);

  ASSERT_EQ(row.reviews.size(), 1u);
  const models::review::Review& review = row.reviews[0];
  EXPECT_EQ(review.rating, 3);
  EXPECT_EQ(review.reviewed_at, kNow);
  EXPECT_EQ(review.duration_ms, 1500);
  EXPECT_EQ(review.mode, "type");
  EXPECT_FALSE(review.user_id.has_value());
  EXPECT_FALSE(review.synced_at.has_value());
  EXPECT_TRUE(common::is_canonical_uuid(review.id));

  // The properties are compared as one text, so key order and number format count too. The
  // stability is printed from the stored double by the same JSON library to get matching digits.
  EXPECT_EQ(db.count("SELECT count(*) FROM event_spool WHERE name = 'review.grade' AND props = "
                     "'{\"card_id\":\"" +
                     card.id + "\",\"correct\":true,\"stability\":" +
                     nlohmann::json(*row.card.stability).dump() + "}'"),
            1);
}

TEST(SrsGrading, KnownCardAnsweredWrongGetsTheAgainOutcomeFromItsState) {
  TestDb db;
  const std::string user = db.sign_in();
  const ZariCard card = new_card(db);
  // The extra five hours do not make another day: 10 days and 5 hours count as 10, which is what
  // the expected outcome was computed for.
  set_state(db, card.id, 5.0, 5.0, kNow - (10 * 24h + 5h), "known");
  auto graded = grade_card_at(db.pool(), card, false, {}, kNow);
  ASSERT_TRUE(graded.ok()) << graded.error().chain();

  const Stored row = stored(db, card.id);
  EXPECT_EQ(row.card.status, CardStatus::Learning);
  expect_outcome(row.card, kFiveFiveAgainAfterTenDays, kNow);
  ASSERT_EQ(row.reviews.size(), 1u);
  // A wrong answer is stored as rating 1 and a right one as 3; the two ratings in between and
  // above are not produced by a yes-or-no grade.
  EXPECT_EQ(row.reviews[0].rating, 1);
  EXPECT_EQ(row.reviews[0].user_id, user);
  EXPECT_FALSE(row.reviews[0].duration_ms.has_value());
  EXPECT_FALSE(row.reviews[0].mode.has_value());
}

TEST(SrsGrading, ElapsedDaysCountWholeDaysAndNegativeDurationsAreDropped) {
  TestDb db;
  const ZariCard card = new_card(db);
  struct Case {
    std::optional<std::chrono::nanoseconds> since;
    std::uint32_t days;
    std::int32_t duration;
    std::optional<std::int32_t> stored_duration;
  };
  // The day count doubles as the index into kFiveFiveGood: 47 h 59 min selects entry 1, and 48 h
  // selects entry 2. A duration of -5 is stored as NULL, while 0 and the largest 32-bit value are
  // kept.
  for (const Case& c : {Case{std::nullopt, 0, -5, std::nullopt}, Case{47h + 59min, 1, 0, 0},
                        Case{48h, 2, 2147483647, 2147483647}}) {
    SCOPED_TRACE(c.days);
    // Without a last review the memory state is still used, with 0 elapsed days.
    set_state(db, card.id, 5.0, 5.0, c.since ? std::optional(kNow - *c.since) : std::nullopt);
    // Clears the review of the previous round, so that exactly one row is expected each time.
    db.exec("DELETE FROM reviews");
    ASSERT_TRUE(grade_card_at(db.pool(), card, true, {c.duration, ReviewMode::Flip}, kNow).ok());
    const Stored row = stored(db, card.id);
    expect_outcome(row.card, kFiveFiveGood[c.days], kNow);
    ASSERT_EQ(row.reviews.size(), 1u);
    EXPECT_EQ(row.reviews[0].duration_ms, c.stored_duration);
  }
}

TEST(SrsGrading, AFailingTransactionWritesNothing) {
  TestDb db;
  const ZariCard card = new_card(db);
  set_state(db, card.id, 5.0, 5.0, kNow - 72h);
  const Stored before = stored(db, card.id);
  // Comparing with this count instead of with 0 keeps events spooled by the setup out of the
  // result.
  const std::int64_t events = db.count("SELECT count(*) FROM event_spool");
  // The trigger lets the review insert fail inside the grading transaction. Whatever that
  // transaction did to the card or the spool has to be rolled back with it, whichever write comes
  // first.
  db.exec(
      "CREATE TRIGGER refuse_reviews BEFORE INSERT ON reviews BEGIN "
      "SELECT RAISE(ABORT, 'reviews refused'); END");

  auto graded = grade_card_at(db.pool(), card, true, {}, kNow);
  ASSERT_FALSE(graded.ok());
  EXPECT_NE(graded.error().chain().find("reviews refused"), std::string::npos);
  const Stored after = stored(db, card.id);
  EXPECT_EQ(after.card, before.card);
  EXPECT_TRUE(after.reviews.empty());
  EXPECT_EQ(db.count("SELECT count(*) FROM event_spool"), events);
}

TEST(SrsGrading, UnknownCardFailsWithoutWriting) {
  TestDb db;
  ZariCard ghost;
  // A well-formed id with no row behind it, so the failure comes from the lookup and not from the
  // format.
  ghost.id = common::new_uuid_text();
  auto graded = grade_card_at(db.pool(), ghost, true, {}, kNow);
  ASSERT_FALSE(graded.ok());
  EXPECT_TRUE(common::is_not_found(graded.error()));
  EXPECT_EQ(db.count("SELECT count(*) FROM reviews"), 0);
  EXPECT_EQ(db.count("SELECT count(*) FROM event_spool"), 0);
}

TEST(SrsGrading, TrainedParametersAreUsedOnlyWhenStoredForTheUserAndAccepted) {
  std::vector<float> trained(fsrs::kDefaultParameters.begin(), fsrs::kDefaultParameters.end());
  // The first four parameters are the initial stabilities for again, hard, good and easy, so index
  // 2 alone decides what a right answer gives a new card. That makes 3.5 or 2.3065 tell which list
  // was used.
  trained[2] = 3.5f;  // the first "good" stability
  // The 19-value list is the older FSRS-5 form, which is accepted. A list of 20 fits neither form,
  // and grading then succeeds with the defaults instead of failing.
  std::vector<float> fsrs5(trained.begin(), trained.begin() + 19);
  std::vector<float> twenty(trained.begin(), trained.begin() + 20);
  struct Case {
    const char* what;
    bool signed_in;
    std::optional<std::string> stored;
    float first_good;
  };
  auto text = [&](const std::vector<float>& params) {
    return parameters::to_text({params, *common::parse_rfc3339("2026-09-01T00:00:00Z"), 10});
  };
  const Case cases[] = {
      {"none stored", true, std::nullopt, 2.3065f},
      {"21 values", true, text(trained), 3.5f},
      {"19 values", true, text(fsrs5), 3.5f},
      {"20 values are refused", true, text(twenty), 2.3065f},
      {"entry without review_count", true,
       std::string(R"({"params":[1,2],"trained_at":"2026-09-01T00:00:00Z"})"), 2.3065f},
      {"guest", false, text(trained), 2.3065f},
  };
  for (const Case& c : cases) {
    TestDb db;
    // For the guest case the list is stored under a random id that nobody is signed in with, so it
    // must have no effect.
    const std::string user = c.signed_in ? db.sign_in() : common::new_uuid_text();
    if (c.stored) {
      ASSERT_TRUE(settings::set(db.pool(), parameters::parameters_key(user), *c.stored).ok());
    }
    const ZariCard card = new_card(db);
    auto graded = grade_card_at(db.pool(), card, true, {}, kNow);
    ASSERT_TRUE(graded.ok()) << c.what << ": " << graded.error().chain();
    // Exact equality is possible because widening a float to a double loses nothing.
    EXPECT_EQ(graded->stability, static_cast<double>(c.first_good)) << c.what;
  }
}

TEST(SrsStatus, StatusChangesMoveTheDueTimeAndKeepTheMemoryState) {
  TestDb db;
  const ZariCard card = new_card(db);
  set_state(db, card.id, 4.0, 6.0, kNow - 24h);

  // Choosing Later takes the due time away but leaves the memory state, so learning can resume
  // from it.
  auto later = set_card_status(db.pool(), card.id, CardStatus::Later);
  ASSERT_TRUE(later.ok()) << later.error().chain();
  Stored row = stored(db, card.id);
  EXPECT_EQ(row.card.status, CardStatus::Later);
  EXPECT_FALSE(row.card.next_review_at.has_value());
  EXPECT_FALSE(row.card.synced_at.has_value());
  EXPECT_EQ(row.card.stability, 4.0);

  // Fixes the time from here on. The change above ran on the real clock, and its times are not
  // compared.
  common::clock::ScopedFakeClock clock(kNow);
  auto learning = set_card_status(db.pool(), card.id, CardStatus::Learning);
  ASSERT_TRUE(learning.ok());
  EXPECT_EQ(stored(db, card.id).card.next_review_at, kNow);  // none before: the time of the change

  // Moving on by an hour separates a kept due time from one set afresh; without it both would
  // equal kNow.
  clock.advance(1h);
  auto again = set_card_status(db.pool(), card.id, CardStatus::Learning);
  ASSERT_TRUE(again.ok());
  row = stored(db, card.id);
  EXPECT_EQ(row.card.next_review_at, kNow);  // kept
  EXPECT_EQ(row.card.updated_at, kNow + 1h);
  EXPECT_EQ(row.card.difficulty, 6.0);
  // A status change is not an answer, so it must leave no review behind.
  EXPECT_TRUE(row.reviews.empty());

  ASSERT_TRUE(set_card_status(db.pool(), card.id, CardStatus::Known).ok());
  EXPECT_FALSE(stored(db, card.id).card.next_review_at.has_value());
  EXPECT_TRUE(common::is_not_found(
      set_card_status(db.pool(), common::new_uuid_text(), CardStatus::Known).error()));
}

}  // namespace
}  // namespace zari::srs

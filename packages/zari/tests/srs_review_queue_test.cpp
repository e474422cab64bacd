// The review queue and the pace on a database fixture with known times.
#include <gtest/gtest.h>

#include "common/clock.h"
#include "flash_test_db.h"
#include "zari/flash/mod.h"
#include "zari/settings.h"
#include "zari/srs/mod.h"
#include "zari/srs/parameters.h"

namespace zari::srs {
namespace {

using namespace std::chrono_literals;
using testing::TestDb;

// Fills a database with cards and reviews at times relative to kNow and then asks for the queue
// and the pace. The card helper creates a card the regular way and afterwards overwrites its
// scheduling columns by SQL, so a test controls due time, memory state and status directly. kNow
// lies a tenth of a second before the hour, which puts kCutoff just ahead of it and makes the edge
// of the queue easy to probe.
const common::Time kNow = *common::parse_db_time("2026-09-12 10:59:59.9");
const common::Time kCutoff = *common::parse_db_time("2026-09-12 11:00:00");

// Adds the SQL quotes itself, so callers insert the result as it is and write NULL without quotes.
std::string text(common::Time time) {
  return "'" + common::format_db_time(time) + "'";
}

// Makes a card due at `due` (none: NULL) with an optional memory state and returns its id.
std::string card(const TestDb& db, const std::string& entry, std::optional<common::Time> due,
                 std::optional<double> stability = std::nullopt,
                 std::optional<common::Time> last_review = std::nullopt,
                 const char* status = "learning") {
  auto made = flash::create_card_from_entry(db.pool(), entry, "eng", {});
  EXPECT_TRUE(made.ok());
  // Difficulty is set only together with stability, since a memory state needs both; a card made
  // without a stability counts as never graded.
  db.exec("UPDATE cards SET next_review_at = " + (due ? text(*due) : "NULL") + ", status = '" +
          status + "', stability = " + (stability ? std::to_string(*stability) : "NULL") +
          ", difficulty = " + (stability ? "5.0" : "NULL") + ", last_reviewed_at = " +
          (last_review ? text(*last_review) : "NULL") + " WHERE id = '" + made->id + "'");
  return made->id;
}

std::vector<std::string> ids(const std::vector<models::card::ZariCard>& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) out.push_back(c.id);
  return out;
}

TEST(SrsReviewQueue, DueCardsUpToTheHourInReviewOrder) {
  TestDb db;
  const std::string entry = db.add_entry("sun");
  // A card due exactly at the cut-off still belongs to the queue, while the next one, a
  // microsecond later, does not.
  const std::string at_cutoff = card(db, entry, kCutoff);
  card(db, entry, kCutoff + 1us);  // due just after the cut-off
  card(db, entry, std::nullopt);   // learning without a due time
  // This card and the next are past due and have a memory state, so it is their status alone that
  // keeps them out.
  card(db, entry, kNow - 1h, 10.0, kNow - 24h, "later");
  card(db, entry, kNow - 1h, 10.0, kNow - 24h, "known");
  const std::string deleted = card(db, entry, kNow - 1h);
  ASSERT_TRUE(flash::delete_card(db.pool(), deleted).ok());
  const std::string new_early = card(db, entry, kNow - 3h);
  const std::string ten_days = card(db, entry, kNow - 2h, 10.0, kNow - 240h);
  const std::string two_days = card(db, entry, kNow - 1h, 10.0, kNow - 48h);
  const std::string in_future = card(db, entry, kNow - 30min, 10.0, kNow + 1h);

  auto queue = list_cards_for_review(db.pool(), kNow);
  ASSERT_TRUE(queue.ok()) << queue.error().chain();
  // A last review in the future counts as no elapsed time and ranks first, then two days and ten
  // days at the same stability. The two ungraded cards follow by due time, three hours ago before
  // the cut-off.
  EXPECT_EQ(ids(*queue),
            (std::vector<std::string>{in_future, two_days, ten_days, new_early, at_cutoff}));
  EXPECT_EQ(queue->front().entry->headword, "sun");
}

TEST(SrsReviewQueue, GuestAndUserSeeOnlyTheirOwnCards) {
  TestDb db;
  const std::string entry = db.add_entry("sea");
  const std::string guest = card(db, entry, kNow - 1h);
  auto as_guest = list_cards_for_review(db.pool(), kNow);
  ASSERT_TRUE(as_guest.ok());
  EXPECT_EQ(ids(*as_guest), std::vector<std::string>{guest});
  // Signing in does not hand the guest's card over: the user's queue holds just the card made
  // afterwards.
  db.sign_in();
  const std::string mine = card(db, entry, kNow - 1h);
  auto as_user = list_cards_for_review(db.pool(), kNow);
  ASSERT_TRUE(as_user.ok());
  EXPECT_EQ(ids(*as_user), std::vector<std::string>{mine});
}

TEST(SrsReviewQueue, DecayComesFromTheTwentyFirstStoredValue) {
  // Retrievability falls with elapsed time over stability whatever the decay, so the order stays;
  // what matters is that a stored list of either length is read without disturbing the queue.
  TestDb db;
  const std::string user = db.sign_in();
  const std::string entry = db.add_entry("rain");
  // One day at stability 1 is a ratio of 1, and ten days at stability 100 a ratio of 0.1. The
  // strong card therefore comes first, although the weak one has been due for longer.
  const std::string weak = card(db, entry, kNow - 2h, 1.0, kNow - 24h);
  const std::string strong = card(db, entry, kNow - 1h, 100.0, kNow - 240h);
  for (std::size_t length : {19u, 21u}) {
    std::vector<float> params(length, 0.5f);
    ASSERT_TRUE(settings::set(db.pool(), parameters::parameters_key(user),
                              parameters::to_text({params, kNow, 1}))
                    .ok());
    auto queue = list_cards_for_review(db.pool(), kNow);
    ASSERT_TRUE(queue.ok());
    EXPECT_EQ(ids(*queue), (std::vector<std::string>{strong, weak})) << length;
  }
  // The second round overwrote the first under the same key, so the list of 21 is what remains.
  EXPECT_EQ(parameters::stored_parameters(db.pool())->params.size(), 21u);
}

TEST(SrsReviewQueue, PaceFromTheUsersReviewLog) {
  TestDb db;
  auto empty = review_queue(db.pool());
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(to_json(*empty).dump(), R"({"cards":[],"pace":{"flip":10.0,"type":10.0}})");

  // Eleven "type" answers of 1..11 s, 4 s apart, and one other user's review in between.
  const std::string card_id = card(db, db.add_entry("snow"), kNow);
  // These rows name no user, which makes them the guest's, and nobody is signed in here.
  for (int i = 0; i < 11; ++i) {
    db.exec("INSERT INTO reviews (id, card_id, rating, reviewed_at, duration_ms, mode) VALUES ('" +
            common::new_uuid_text() + "', '" + card_id + "', 3, " +
            text(kNow - std::chrono::seconds(4 * i)) + ", " + std::to_string((i + 1) * 1000) +
            ", 'type')");
  }
  // If this review were counted, the twelve durations would have the median (6 + 7) / 2 = 6.5
  // instead of 6.
  db.exec(
      "INSERT INTO reviews (id, card_id, rating, reviewed_at, duration_ms, mode, user_id) "
      "VALUES ('" +
      common::new_uuid_text() + "', '" + card_id + "', 3, " + text(kNow - 2s) +
      ", 90000, 'type', 'someone-else')");
  auto pace_now = pace(db.pool());
  ASSERT_TRUE(pace_now.ok()) << pace_now.error().chain();
  // There are no "flip" durations, so flip takes the median of the ten 4 s gaps, while type has
  // eleven durations with the median 6.
  EXPECT_EQ(*pace_now, (Pace{4.0, 6.0}));
}

}  // namespace
}  // namespace zari::srs

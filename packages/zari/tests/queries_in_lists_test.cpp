// Lists bound into IN (...) longer than SQLite's variable limit (32766 in this build) still run:
// they are split into several statements.
#include <gtest/gtest.h>

#include "common/clock.h"
#include "queries_fixture.h"
#include "zari/queries/cards.h"
#include "zari/queries/reviews.h"

namespace {

// 234 above the limit, so a list this long cannot be bound in one statement.
constexpr std::size_t kOverTheLimit = 33000;

TEST(InLists, ListsLongerThanTheVariableLimitRunInParts) {
  zari::testing::UserDb store;
  ASSERT_TRUE(store.pool());
  auto db = store.connection();
  zari::models::card::Card first = zari::models::card::Card::make_default();
  zari::models::card::Card last = zari::models::card::Card::make_default();
  ASSERT_TRUE(zari::queries::cards::insert_card(db, first).ok());
  ASSERT_TRUE(zari::queries::cards::insert_card(db, last).ok());
  zari::models::review::Review review = zari::models::review::Review::make_default();
  ASSERT_TRUE(zari::queries::reviews::insert_review(db, review).ok());

  // The two real ids sit at opposite ends and so land in different parts. Losing the first or the
  // last part, or returning just one part's rows, would give fewer than 2.
  std::vector<std::string> ids(kOverTheLimit, "no-such-id");
  ids.front() = first.id;
  ids.back() = last.id;
  auto found = zari::queries::cards::cards_by_ids(db, ids);
  ASSERT_TRUE(found.ok()) << found.error().chain();
  EXPECT_EQ(found->size(), 2u);

  std::vector<std::string> entry_ids(kOverTheLimit, "no-such-entry");
  // The one real entry is at the very end, so stopping after the first part would find nothing.
  entry_ids.back() = last.entry_id;
  auto live = zari::queries::cards::live_cards_of_entries(db, std::nullopt, entry_ids);
  ASSERT_TRUE(live.ok()) << live.error().chain();
  EXPECT_EQ(live->size(), 1u);

  std::vector<std::string> review_ids(kOverTheLimit, "no-such-review");
  review_ids.back() = review.id;
  ASSERT_TRUE(
      zari::queries::reviews::mark_reviews_synced(db, review_ids, common::clock::now()).ok());
  // Counts over the whole table instead of trusting the call's success. The ids without a review
  // match no row and are not an error, and the real one, last in the list, must have been reached.
  auto synced = db->query_one("SELECT count(*) FROM reviews WHERE synced_at IS NOT NULL",
                              [](const sqlite::Row& row) { return row.int64(0); });
  EXPECT_EQ(*synced, 1);
}

}  // namespace

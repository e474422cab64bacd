// Review order, cut-off and answering pace on fixtures with known times.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zari/srs/mod.h"

namespace zari::srs {
namespace {

using namespace std::chrono_literals;
using models::card::Card;

// Runs the ordering, cut-off and pace arithmetic on cards and log rows built in memory. graded and
// never_graded make cards with and without a memory state, and ids reduces a sorted list to names
// that are easy to compare. The pace tests build up from the median over the lists of gaps and
// durations to pace_from_rows, which combines them.
common::Time at(const char* text) {
  return *common::parse_db_time(text);
}

// Both times have the same type, last review first and due time second, so swapping them would
// compile unnoticed.
Card graded(std::string id, double stability, common::Time last_review, common::Time due) {
  Card card;
  card.id = std::move(id);
  card.stability = stability;
  card.difficulty = 5.0;
  card.last_reviewed_at = last_review;
  card.next_review_at = due;
  return card;
}

Card never_graded(std::string id, common::Time due) {
  Card card;
  card.id = std::move(id);
  card.next_review_at = due;
  return card;
}

std::vector<std::string> ids(const std::vector<Card>& cards) {
  std::vector<std::string> out;
  for (const Card& card : cards) out.push_back(card.id);
  return out;
}

TEST(SrsReviewOrder, CutoffIsTheStartOfTheNextUtcHour) {
  EXPECT_EQ(review_cutoff(at("2026-09-12 10:59:59.9")), at("2026-09-12 11:00:00"));
  // A time exactly on the hour moves on to the following hour, so the cut-off is always later than
  // the time given.
  EXPECT_EQ(review_cutoff(at("2026-09-12 11:00:00")), at("2026-09-12 12:00:00"));
  EXPECT_EQ(review_cutoff(at("2026-09-12 23:30:00")), at("2026-09-13 00:00:00"));
}

TEST(SrsReviewOrder, RemembersBestFirstAndNeverGradedLast) {
  const common::Time now = at("2026-09-12 10:00:00");
  std::vector<Card> due = {
      never_graded("new-late", now - 1h),  // the list comes in no order: ties go by due time
      graded("ten-days", 10.0, now - 240h, now - 4h),
      never_graded("new-early", now - 5h),
      graded("two-days", 10.0, now - 48h, now - 3h),
      graded("future-review", 10.0, now + 1h, now - 2h),   // a clock change: counts as 0 s
      graded("zero-stability", 0.0, now - 48h, now - 6h),  // retrievability 0
      graded("not-a-number", 0.0, now, now - 7h),          // 0 / 0
      graded("above-one", -1000.0, now - 1h, now - 8h),    // a negative stability: over 1
  };
  // The order follows elapsed time over stability: two days at stability 10 rank before ten days.
  // The NaN card needs a fixed place after the numbers, because comparing NaN with a plain
  // less-than gives std::sort no valid order. Cards without a grade come last, the one due five
  // hours ago before the one due one hour ago.
  sort_for_review(due, now, fsrs::kDefaultDecay);
  EXPECT_EQ(ids(due),
            (std::vector<std::string>{"above-one", "future-review", "two-days", "ten-days",
                                      "zero-stability", "not-a-number", "new-early", "new-late"}));
}

TEST(SrsReviewOrder, EqualRetrievabilityGoesByDueTimeAndDecayComesFromTheList) {
  const common::Time now = at("2026-09-12 10:00:00");
  std::vector<Card> due = {graded("a", 4.0, now - 24h, now - 1h),
                           graded("b", 4.0, now - 24h, now - 2h)};
  sort_for_review(due, now, fsrs::kDefaultDecay);
  EXPECT_EQ(ids(due), (std::vector<std::string>{"b", "a"}));

  std::vector<float> nineteen(19, 1.0f);
  std::vector<float> twenty_one(21, 1.0f);
  twenty_one[20] = 0.3f;
  // Nineteen values have no index 20 to take a decay from, so the default 0.1542 applies.
  EXPECT_EQ(decay_from_parameters(nineteen), 0.1542f);
  EXPECT_EQ(decay_from_parameters(twenty_one), 0.3f);
  EXPECT_NEAR(fsrs::retrievability(10.0f, 10.0f, 0.3f), 0.9f, 1e-6f);
}

// Nine values are too few and give nothing. Ten values average the middle two, (5 + 6) / 2 = 5.5,
// and eleven give the sixth.
TEST(SrsPace, MedianNeedsTenValuesAndSortsInTotalOrder) {
  EXPECT_EQ(median({1, 2, 3, 4, 5, 6, 7, 8, 9}), std::nullopt);
  EXPECT_EQ(median({10, 9, 8, 7, 6, 5, 4, 3, 2, 1}), 5.5);
  EXPECT_EQ(median({11, 1, 10, 2, 9, 3, 8, 4, 7, 5, 6}), 6.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(median({nan, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 6.0);  // NaN sorts last
}

// The limit of 60 s is inclusive and a gap of 0 is left out. A single time has no neighbour and so
// yields no gap.
TEST(SrsPace, GapsBetweenNeighboursUpToOneMinute) {
  const common::Time t = at("2026-09-12 10:00:00");
  // Newest first: gaps of 60 s (kept), 61 s (dropped), 0 s (dropped), 1.5 s (kept).
  const std::vector<common::Time> times = {t, t - 60s, t - 121s, t - 121s, t - 122500ms};
  EXPECT_EQ(pace_from_grade_times(times), (std::vector<double>{60.0, 1.5}));
  EXPECT_TRUE(pace_from_grade_times({t}).empty());
}

// Durations come in milliseconds and leave as seconds, 1500 as 1.5. Mode names are compared with
// case, so "FLIP" counts for neither mode.
TEST(SrsPace, ModeDurationsCountOnlyPositiveExactModes) {
  const common::Time t = at("2026-09-12 10:00:00");
  const std::vector<ReviewLogRow> rows = {
      {t, 1500, "flip"},       {t, 0, "flip"},    {t, -3, "flip"},   {t, std::nullopt, "flip"},
      {t, 2000, std::nullopt}, {t, 2500, "FLIP"}, {t, 4000, "type"},
  };
  EXPECT_EQ(pace_from_log(rows, ReviewMode::Flip), (std::vector<double>{1.5}));
  EXPECT_EQ(pace_from_log(rows, ReviewMode::Type), (std::vector<double>{4.0}));
}

TEST(SrsPace, FallsBackToGapsThenToTenSeconds) {
  const common::Time t = at("2026-09-12 10:00:00");
  EXPECT_EQ(pace_from_rows({}), (Pace{10.0, 10.0}));
  EXPECT_EQ(to_json(Pace{}).dump(), R"({"flip":10.0,"type":10.0})");

  // Eleven "flip" answers of 1..11 s, five seconds apart: flip is their median; "type" has none
  // and takes the median of the ten gaps.
  std::vector<ReviewLogRow> rows;
  for (int i = 0; i < 11; ++i) {
    rows.push_back({t - std::chrono::seconds(5 * i), (i + 1) * 1000, "flip"});
  }
  // The durations 1 to 11 s have the median 6. For "type" the ten gaps of 5 s are just enough for
  // a median, 5.
  EXPECT_EQ(pace_from_rows(rows), (Pace{6.0, 5.0}));

  rows.pop_back();  // ten durations still give a median, nine gaps do not
  // The remaining durations 1 to 10 s give 5.5, while "type" falls through to the fixed 10 s.
  EXPECT_EQ(pace_from_rows(rows), (Pace{5.5, 10.0}));
}

}  // namespace
}  // namespace zari::srs

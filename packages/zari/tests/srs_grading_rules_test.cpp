// The grading arithmetic and the grading context, without a database.
#include <gtest/gtest.h>

#include "zari/srs/mod.h"

namespace zari::srs {
namespace {

using namespace std::chrono_literals;
using models::card::Card;

// Pins the pure steps around a grade. current_memory_state turns a card and a time into a memory
// state and a number of elapsed days, interval_duration turns an interval in days into whole
// seconds, and parse_grade_context decodes the JSON that comes with an answer. The cases sit
// mostly at limits: just under a full day, the ends of the 32-bit range, and keys that are
// missing, null or repeated.
common::Time at(const char* text) {
  return *common::parse_db_time(text);
}

TEST(SrsGradingRules, ElapsedDaysAreWholeDaysSinceTheLastReview) {
  const common::Time now = at("2026-09-12 10:00:00.5");
  struct Case {
    std::optional<std::chrono::nanoseconds> since_last_review;
    std::uint32_t days;
  };
  // Partial days are cut off, not rounded: 47 h 59 min is still 1 day. A negative span gives 0,
  // since it would wrap to a huge number in the unsigned result.
  const Case cases[] = {
      {std::nullopt, 0},       {0s, 0},  {23h + 59min, 0}, {24h, 1},
      {47h + 59min, 1},        {48h, 2}, {-5h, 0},  // a last review in the future
      {1000 * 24h + 3s, 1000},
  };
  for (const Case& c : cases) {
    Card card;
    card.stability = 3.5;
    card.difficulty = 4.25;
    // Subtracting the case's -5 h places the last review five hours after now.
    if (c.since_last_review) card.last_reviewed_at = now - *c.since_last_review;
    auto [state, days] = current_memory_state(card, now);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->stability, 3.5f);
    EXPECT_EQ(days, c.days) << (c.since_last_review ? c.since_last_review->count() : -1);
  }
}

// Eleven days have passed since the review, yet the day count is 0 as well: without a difficulty
// there is no state for the elapsed time to act on.
TEST(SrsGradingRules, NoMemoryStateWithoutBothValues) {
  Card card;
  card.stability = 3.0;
  card.last_reviewed_at = at("2026-09-01 10:00:00");
  auto [state, days] = current_memory_state(card, at("2026-09-12 10:00:00"));
  EXPECT_FALSE(state.has_value());
  EXPECT_EQ(days, 0u);
}

TEST(SrsGradingRules, StoredValuesAreNarrowedToNearestFloat) {
  Card card;
  card.stability = 0.1;  // not a float value
  // Neighbouring floats near 7 are about 0.0000005 apart, so the extra 0.000000001 is lost and
  // exactly 7 remains.
  card.difficulty = 7.000000001;
  auto [state, days] = current_memory_state(card, at("2026-09-12 10:00:00"));
  EXPECT_EQ(state->stability, 0.1f);
  EXPECT_EQ(state->difficulty, 7.0f);
}

TEST(SrsGradingRules, IntervalBecomesWholeSecondsRoundedHalfAway) {
  EXPECT_EQ(interval_duration(0.5f), 43200s);
  EXPECT_EQ(interval_duration(2.30649995803833f), 199282s);  // 199281.59...
  EXPECT_EQ(interval_duration(0.1f), 8640s);                 // 8640.000128...
  EXPECT_EQ(interval_duration(1.0f / 86400.0f * 0.6f), 1s);  // 0.6 s
  // 36500 days times 86400 is 3153600000 seconds, more than a signed 32-bit integer can hold.
  EXPECT_EQ(interval_duration(36500.0f), 3153600000s);
  EXPECT_EQ(interval_duration(0.0f), 0s);
}

// A missing field and a null one mean the same in an object, while the array form needs both
// elements. Repeating a known key is an error, but unknown keys are skipped. A negative duration
// still decodes here; it is dropped later, when the review is stored.
TEST(SrsGradingRules, GradeContextDecoding) {
  struct Case {
    const char* json;
    std::optional<GradeContext> expected;  // none: must fail
  };
  const Case cases[] = {
      {R"({})", GradeContext{}},
      {R"({"duration_ms":null,"mode":null})", GradeContext{}},
      {R"({"duration_ms":-5,"mode":"flip"})", GradeContext{-5, ReviewMode::Flip}},
      {R"({"duration_ms":2147483647,"mode":{"type":null}})",
       GradeContext{2147483647, ReviewMode::Type}},
      {R"({"mode":"type","extra":[1,2]})", GradeContext{std::nullopt, ReviewMode::Type}},
      // An ignored value only has to be well-formed: keys may repeat inside it, and it may repeat.
      {R"({"extra":{"a":1,"a":2},"mode":"flip"})", GradeContext{std::nullopt, ReviewMode::Flip}},
      {R"({"extra":[{"b":{"a":1,"a":2}}],"extra":3,"duration_ms":7})", GradeContext{7, {}}},
      {R"({"extra":{"a":1,"a":2)", std::nullopt},
      {R"({"mode":{"type":null,"type":null}})", std::nullopt},
      {R"({"duration_ms":1,"extra":{"mode":1},"duration_ms":2})", std::nullopt},
      {R"([1200,"flip"])", GradeContext{1200, ReviewMode::Flip}},
      {R"([null,null])", GradeContext{}},
      {R"({"duration_ms":2147483648})", std::nullopt},
      {R"({"duration_ms":-2147483649})", std::nullopt},
      {R"({"duration_ms":1.5})", std::nullopt},
      {R"({"duration_ms":"12"})", std::nullopt},
      {R"({"mode":"FLIP"})", std::nullopt},
      {R"({"mode":"swipe"})", std::nullopt},
      {R"({"mode":"flip","mode":"type"})", std::nullopt},
      {R"([1200])", std::nullopt},
      {R"("flip")", std::nullopt},
      {R"(12)", std::nullopt},
  };
  for (const Case& c : cases) {
    auto decoded = parse_grade_context(c.json);
    if (c.expected) {
      ASSERT_TRUE(decoded.ok()) << c.json << ": " << decoded.error().chain();
      EXPECT_EQ(*decoded, *c.expected) << c.json;
    } else {
      EXPECT_FALSE(decoded.ok()) << c.json;
    }
  }
}

TEST(SrsGradingRules, GradeContextErrorsSayWhatWasExpected) {
  // The second element, 2, is no valid mode either, but the wrong length is what gets reported.
  EXPECT_EQ(parse_grade_context("[1,2,3]").error().message(),
            "invalid length 3, expected struct GradeContext with 2 elements");
  EXPECT_EQ(parse_grade_context("true").error().message(),
            "invalid type: boolean `true`, expected struct GradeContext");
  EXPECT_EQ(parse_grade_context(R"({"mode":"Type"})").error().message(),
            "unknown variant `Type`, expected `flip` or `type`");
}

}  // namespace
}  // namespace zari::srs

// Grading with FSRS, status changes, the review queue and the user's answering pace.
//
// The pure helpers (answer modes, the grading context, elapsed days, interval spans, median and
// pace arithmetic, queue ordering) have no state and are safe from any thread. The pool operations
// each take pooled connections one at a time and may run concurrently from many tasks.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "sqlite/pool.h"
#include "zari/models/card.h"
#include "zari/queries/reviews.h"
#include "zari/srs/fsrs.h"

namespace zari::srs {

using Json = nlohmann::ordered_json;

// Built-in scheduling constants.
inline constexpr float kDesiredRetention = 0.9f;
inline constexpr std::int32_t kRatingAgain = 1;
inline constexpr std::int32_t kRatingGood = 3;

// How an answer was given; "flip" and "type" in JSON, in `reviews.mode` and in user settings.
enum class ReviewMode { Flip, Type };

std::string_view to_text(ReviewMode mode);
// The exact lower-case word; fails with the unknown-variant error that lists both.
common::Result<ReviewMode> review_mode_from_text(std::string_view text);

// The context sent with each answer.
struct GradeContext {
  std::optional<std::int32_t> duration_ms;
  std::optional<ReviewMode> mode;

  bool operator==(const GradeContext&) const = default;
};

// Reads {"duration_ms": int32|null, "mode": "flip"|"type"|{"flip":null}|null} (missing keys are
// absent, others ignored) or the array [duration_ms, mode].
common::Result<GradeContext> grade_context_from_json(const Json& value);
// As above from JSON text, which besides fails when an object names one key twice.
common::Result<GradeContext> parse_grade_context(std::string_view text);

// The memory state the scheduler sees for a card at `now` and the whole days since its last
// review (0 without a memory state, without a last review or when that lies in the future).
std::pair<std::optional<fsrs::MemoryState>, std::uint32_t> current_memory_state(
    const models::card::Card& card, common::Time now);

// An interval in days as whole seconds, rounded half away from zero.
std::chrono::seconds interval_duration(float interval_days);

// Seconds per card by answer mode.
struct Pace {
  double flip = 10.0;
  double type = 10.0;

  bool operator==(const Pace&) const = default;
};

Json to_json(const Pace& pace);

// What the review session starts with: the due cards in review order and the pace.
struct ReviewQueue {
  std::vector<models::card::ZariCard> cards;
  Pace pace;
};

// {"cards": [...], "pace": {...}}.
Json to_json(const ReviewQueue& queue);

// One row of the review log that the pace is taken from: time, duration and mode.
using ReviewLogRow = queries::reviews::PaceSample;

// The median of at least 10 values (sorted in the total order of doubles), else none.
std::optional<double> median(std::vector<double> values);

// The gaps in seconds between neighbouring review times (newest first) that are more than 0 and
// at most 60 seconds.
std::vector<double> pace_from_grade_times(const std::vector<common::Time>& newest_first);

// The positive durations in seconds of the rows answered in `mode`.
std::vector<double> pace_from_log(const std::vector<ReviewLogRow>& rows, ReviewMode mode);

// The pace from the newest review rows (newest first); 10 s per card without enough data.
Pace pace_from_rows(const std::vector<ReviewLogRow>& newest_first);

// The last instant a card may be due to enter the queue: the start of the UTC hour after `now`.
common::Time review_cutoff(common::Time now);

// The decay of the forgetting curve from a stored parameter list: its 21st value when it has one.
float decay_from_parameters(const std::vector<float>& params);

// Sorts due cards into review order: the highest retrievability at `now` first, never-graded
// cards last, ties by due time (the earliest first), then kept in their order.
void sort_for_review(std::vector<models::card::Card>& due, common::Time now, float decay);
// The same order as positions in `due`, for callers that build something else from the cards.
std::vector<std::size_t> review_order(const std::vector<models::card::Card>& due, common::Time now,
                                      float decay);
// The same for the cards' views, which carry every field the order reads.
std::vector<std::size_t> review_order(const std::vector<models::card::ZariCard>& due,
                                      common::Time now, float decay);

// The scheduler for the current user: from the stored trained parameters when there are any and
// they are accepted, else from the defaults. Built anew on every call.
common::Result<fsrs::Scheduler> scheduler(const sqlite::DbPool& pool);

// Grades the card (only its id is used) now: rating 3 when correct, else 1; stores the next state
// and the review in one transaction, records "review.grade" and returns the stored card.
common::Result<models::card::ZariCard> grade_card(const sqlite::DbPool& pool,
                                                  const models::card::ZariCard& card, bool correct,
                                                  const GradeContext& context);
// As grade_card, at the given time.
common::Result<models::card::ZariCard> grade_card_at(const sqlite::DbPool& pool,
                                                     const models::card::ZariCard& card,
                                                     bool correct, const GradeContext& context,
                                                     common::Time now);

// Moves the card to the status without scheduling it; "later" and "known" clear its due time.
common::Result<models::card::ZariCard> set_card_status(const sqlite::DbPool& pool,
                                                       std::string_view card_id,
                                                       models::card::CardStatus status);

// The due cards in review order and the pace.
common::Result<ReviewQueue> review_queue(const sqlite::DbPool& pool);
// The current user's learning cards due before the next full UTC hour after `now` (default: the
// current time), in review order.
common::Result<std::vector<models::card::ZariCard>> list_cards_for_review(
    const sqlite::DbPool& pool, std::optional<common::Time> now = std::nullopt);
// The current user's pace from their newest 500 reviews.
common::Result<Pace> pace(const sqlite::DbPool& pool);

}  // namespace zari::srs

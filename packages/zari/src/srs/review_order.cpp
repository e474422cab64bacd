// The pure arithmetic of the review queue and the answering pace: cut-off, retrievability order,
// gaps, mode durations and the median.
//
// Invariants: the review order is a strict total order whatever the stored values (a retrievability
// that is not a number ranks after every number and before never-graded cards; ties go by due time,
// then by position); the median sorts in the total order of doubles, so no value can break the
// sort.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include "zari/srs/mod.h"

namespace zari::srs {
namespace {

using std::chrono::duration_cast;

constexpr std::size_t kMinimumSamples = 10;
constexpr double kMaxGapSeconds = 60.0;
constexpr double kFallbackPace = 10.0;

// The bits of a double mapped so that signed comparison gives the IEEE total order.
std::int64_t total_order_key(double value) {
  auto bits = std::bit_cast<std::int64_t>(value);
  bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  return bits;
}

// Retrievability now, or none for a card that has not been graded. For cards and their views.
template <class AnyCard>
std::optional<float> card_retrievability(const AnyCard& card, common::Time now, float decay) {
  if (!card.stability || !card.difficulty || !card.last_reviewed_at) return std::nullopt;
  const auto elapsed = duration_cast<std::chrono::seconds>(now - *card.last_reviewed_at).count();
  const float days = static_cast<float>(std::max<std::int64_t>(elapsed, 0)) / 86400.0f;
  return fsrs::retrievability(days, static_cast<float>(*card.stability), decay);
}

// The bits of a float mapped so that unsigned comparison orders from the highest value down, for
// any value but NaN; -0 and +0 map alike, as they compare equal.
std::uint32_t descending_key(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value + 0.0f);  // -0 + 0 is +0
  const std::uint32_t ascending = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
  return ~ascending;
}

// One card's place in the review order as integers, so that the sort compares three words: the
// group (0: a number, 1: not a number, 2: never graded) with the retrievability's descending key,
// the due time (a card without one first among its equals), the position.
struct OrderKey {
  std::uint64_t rank;
  std::int64_t due_at;
  std::size_t index;

  bool operator<(const OrderKey& other) const {
    return std::tie(rank, due_at, index) < std::tie(other.rank, other.due_at, other.index);
  }
};

template <class AnyCard>
std::vector<std::size_t> order_for_review(const std::vector<AnyCard>& due, common::Time now,
                                          float decay) {
  // No stored time is the lowest count of nanoseconds (the readers stop at the year 1678).
  constexpr std::int64_t kNoDueTime = std::numeric_limits<std::int64_t>::min();
  std::vector<OrderKey> keys;
  keys.reserve(due.size());
  for (std::size_t i = 0; i < due.size(); ++i) {
    const auto r = card_retrievability(due[i], now, decay);
    const std::uint64_t group = !r ? 2 : std::isnan(*r) ? 1 : 0;
    const std::uint64_t within = group == 0 ? descending_key(*r) : 0;
    const auto& due_at = due[i].next_review_at;
    keys.push_back(
        {group << 32 | within, due_at ? due_at->time_since_epoch().count() : kNoDueTime, i});
  }
  // The position makes every key distinct, so the plain sort gives what a stable one would.
  std::sort(keys.begin(), keys.end());
  std::vector<std::size_t> order;
  order.reserve(keys.size());
  for (const OrderKey& key : keys) order.push_back(key.index);
  return order;
}

}  // namespace

std::optional<double> median(std::vector<double> values) {
  if (values.size() < kMinimumSamples) return std::nullopt;
  std::sort(values.begin(), values.end(),
            [](double a, double b) { return total_order_key(a) < total_order_key(b); });
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) * 0.5;
}

std::vector<double> pace_from_grade_times(const std::vector<common::Time>& newest_first) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < newest_first.size(); ++i) {
    const auto millis =
        duration_cast<std::chrono::milliseconds>(newest_first[i - 1] - newest_first[i]).count();
    const double gap = static_cast<double>(millis) / 1000.0;
    if (gap > 0.0 && gap <= kMaxGapSeconds) gaps.push_back(gap);
  }
  return gaps;
}

std::vector<double> pace_from_log(const std::vector<ReviewLogRow>& rows, ReviewMode mode) {
  std::vector<double> durations;
  for (const ReviewLogRow& row : rows) {
    if (row.mode != to_text(mode) || !row.duration_ms || *row.duration_ms <= 0) continue;
    durations.push_back(static_cast<double>(*row.duration_ms) / 1000.0);
  }
  return durations;
}

Pace pace_from_rows(const std::vector<ReviewLogRow>& newest_first) {
  std::vector<common::Time> times;
  times.reserve(newest_first.size());
  for (const ReviewLogRow& row : newest_first) times.push_back(row.reviewed_at);
  const double fallback = median(pace_from_grade_times(times)).value_or(kFallbackPace);
  return Pace{median(pace_from_log(newest_first, ReviewMode::Flip)).value_or(fallback),
              median(pace_from_log(newest_first, ReviewMode::Type)).value_or(fallback)};
}

common::Time review_cutoff(common::Time now) {
  return std::chrono::floor<std::chrono::hours>(now) + std::chrono::hours(1);
}

float decay_from_parameters(const std::vector<float>& params) {
  return params.size() > 20 ? params[20] : fsrs::kDefaultDecay;
}

std::vector<std::size_t> review_order(const std::vector<models::card::Card>& due, common::Time now,
                                      float decay) {
  return order_for_review(due, now, decay);
}

std::vector<std::size_t> review_order(const std::vector<models::card::ZariCard>& due,
                                      common::Time now, float decay) {
  return order_for_review(due, now, decay);
}

void sort_for_review(std::vector<models::card::Card>& due, common::Time now, float decay) {
  std::vector<models::card::Card> sorted;
  sorted.reserve(due.size());
  for (std::size_t at : review_order(due, now, decay)) sorted.push_back(std::move(due[at]));
  due = std::move(sorted);
}

}  // namespace zari::srs

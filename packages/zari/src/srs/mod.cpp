// Grading and status changes: the memory state a card gives the scheduler, the interval as a
// time span, and the JSON forms of the pace and the queue.
//
// Invariants: stored stability and difficulty are narrowed to 32-bit floats (round to nearest)
// for the scheduler and widened exactly when stored, so stored values are always exact floats;
// elapsed days are never negative.
#include "zari/srs/mod.h"

#include <cmath>
#include <limits>

namespace zari::srs {

std::pair<std::optional<fsrs::MemoryState>, std::uint32_t> current_memory_state(
    const models::card::Card& card, common::Time now) {
  if (!card.stability || !card.difficulty) return {std::nullopt, 0};
  const fsrs::MemoryState state{static_cast<float>(*card.stability),
                                static_cast<float>(*card.difficulty)};
  if (!card.last_reviewed_at) return {state, 0};
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now - *card.last_reviewed_at).count();
  const std::int64_t days = seconds / 86400;
  if (days <= 0) return {state, 0};
  const auto max_days = static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max());
  return {state, static_cast<std::uint32_t>(std::min(days, max_days))};
}

std::chrono::seconds interval_duration(float interval_days) {
  const double seconds = static_cast<double>(interval_days) * 86400.0;
  // The scheduler only gives finite intervals; a span beyond any calendar is never wanted.
  if (!std::isfinite(seconds)) return std::chrono::seconds(0);
  return std::chrono::seconds(std::llround(seconds));
}

Json to_json(const Pace& pace) {
  Json out = Json::object();
  out["flip"] = pace.flip;
  out["type"] = pace.type;
  return out;
}

Json to_json(const ReviewQueue& queue) {
  Json cards = Json::array();
  for (const models::card::ZariCard& card : queue.cards)
    cards.push_back(models::card::to_json(card));
  Json out = Json::object();
  out["cards"] = std::move(cards);
  out["pace"] = to_json(queue.pace);
  return out;
}

}  // namespace zari::srs

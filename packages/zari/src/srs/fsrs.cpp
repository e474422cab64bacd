// The FSRS-6 model in 32-bit floats.
//
// Invariants: a Scheduler's parameters are always 21 finite values inside the clip ranges below;
// every stability it returns lies in [kMinStability, kMaxStability] and every difficulty in
// [kMinDifficulty, kMaxDifficulty]. Ratings are 1 again, 2 hard, 3 good, 4 easy; w[i] is the i-th
// parameter.
#include "zari/srs/fsrs.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zari::srs::fsrs {
namespace {

// The decay that the 17- and 19-value lists were trained with.
constexpr float kFsrs5Decay = 0.5f;

struct Range {
  float low;
  float high;
};

// The ranges a trained value is clipped to; w17 and w18 together bound the same-day stability
// growth.
constexpr std::array<Range, kParameterCount> kClipRanges = {{
    {kMinStability, 100.0f},  // w0..w3: initial stability per rating
    {kMinStability, 100.0f},
    {kMinStability, 100.0f},
    {kMinStability, 100.0f},
    {1.0f, 10.0f},    // w4: initial difficulty of a first "again"
    {0.001f, 4.0f},   // w5
    {0.001f, 4.0f},   // w6: difficulty change per rating step
    {0.001f, 0.75f},  // w7: mean reversion
    {0.0f, 4.5f},     // w8..w10: stability after success
    {0.0f, 0.8f},
    {0.001f, 3.5f},
    {0.001f, 5.0f},  // w11..w14: stability after failure
    {0.001f, 0.25f},
    {0.001f, 0.9f},
    {0.0f, 4.0f},
    {0.0f, 1.0f},  // w15: hard penalty
    {1.0f, 6.0f},  // w16: easy bonus
    {0.0f, 2.0f},  // w17..w19: same-day reviews
    {0.0f, 2.0f},
    {0.0f, 0.8f},
    {0.1f, 0.8f},  // w20: decay
}};

common::Error invalid_parameters(std::string why) {
  return common::Error("invalid FSRS parameters: " + why);
}

float clamp_stability(float s) {
  return std::clamp(s, kMinStability, kMaxStability);
}
float clamp_difficulty(float d) {
  return std::clamp(d, kMinDifficulty, kMaxDifficulty);
}

float curve_factor(float decay) {
  return std::pow(0.9f, 1.0f / -decay) - 1.0f;
}

class Model {
 public:
  explicit Model(const Parameters& w) : w_(w), factor_(curve_factor(w[20])) {}

  float initial_stability(int rating) const { return w_[static_cast<std::size_t>(rating - 1)]; }

  float initial_difficulty(int rating) const {
    return w_[4] - std::exp(w_[5] * static_cast<float>(rating - 1)) + 1.0f;
  }

  // The difficulty after a review: moved by the rating, damped near 10, pulled toward the
  // initial difficulty of an "easy" answer.
  float next_difficulty(float d, int rating) const {
    const float delta = -w_[6] * static_cast<float>(rating - 3);
    const float damped = d + delta * (10.0f - d) / 9.0f;
    return clamp_difficulty(w_[7] * initial_difficulty(4) + (1.0f - w_[7]) * damped);
  }

  float stability_after_success(float s, float d, float r, int rating) const {
    const float hard_penalty = rating == 2 ? w_[15] : 1.0f;
    const float easy_bonus = rating == 4 ? w_[16] : 1.0f;
    return s * (std::exp(w_[8]) * (11.0f - d) * std::pow(s, -w_[9]) *
                    (std::exp((1.0f - r) * w_[10]) - 1.0f) * hard_penalty * easy_bonus +
                1.0f);
  }

  // Never longer than the stability a same-day "again" would leave.
  float stability_after_failure(float s, float d, float r) const {
    const float lapsed = w_[11] * std::pow(d, -w_[12]) * (std::pow(s + 1.0f, w_[13]) - 1.0f) *
                         std::exp((1.0f - r) * w_[14]);
    return std::min(lapsed, s / std::exp(w_[17] * w_[18]));
  }

  // A review on the day of the last one; any pass but "again" never lowers the stability.
  float stability_same_day(float s, int rating) const {
    float growth =
        std::exp(w_[17] * (static_cast<float>(rating) - 3.0f + w_[18])) * std::pow(s, -w_[19]);
    if (rating >= 2) growth = std::max(growth, 1.0f);
    return s * growth;
  }

  float interval(float stability, float desired_retention) const {
    return stability / factor_ * (std::pow(desired_retention, 1.0f / -w_[20]) - 1.0f);
  }

  MemoryState first_review(int rating) const {
    return {clamp_stability(initial_stability(rating)),
            clamp_difficulty(initial_difficulty(rating))};
  }

  MemoryState review(MemoryState state, float elapsed_days, float r, int rating) const {
    float s = 0;
    if (elapsed_days == 0.0f) {
      s = stability_same_day(state.stability, rating);
    } else if (rating == 1) {
      s = stability_after_failure(state.stability, state.difficulty, r);
    } else {
      s = stability_after_success(state.stability, state.difficulty, r, rating);
    }
    return {clamp_stability(s), next_difficulty(state.difficulty, rating)};
  }

 private:
  const Parameters& w_;
  float factor_;
};

// Brings the 17-value (FSRS-4.5) and 19-value (FSRS-5) forms to the 21 values of FSRS-6.
common::Result<Parameters> fill_parameters(std::span<const float> given) {
  Parameters filled{};
  switch (given.size()) {
    case 0:
      return kDefaultParameters;
    case 17:
      std::copy(given.begin(), given.end(), filled.begin());
      filled[4] = filled[5] * 2.0f + filled[4];
      filled[5] = std::log(filled[5] * 3.0f + 1.0f) / 3.0f;
      filled[6] += 0.5f;
      filled[17] = 0.0f;
      filled[18] = 0.0f;
      filled[19] = 0.0f;
      filled[20] = kFsrs5Decay;
      return filled;
    case 19:
      std::copy(given.begin(), given.end(), filled.begin());
      filled[19] = 0.0f;
      filled[20] = kFsrs5Decay;
      return filled;
    case kParameterCount:
      std::copy(given.begin(), given.end(), filled.begin());
      return filled;
    default:
      return invalid_parameters(std::to_string(given.size()) + " values, expected 17, 19 or 21");
  }
}

}  // namespace

float retrievability(float elapsed_days, float stability, float decay) {
  return std::pow(curve_factor(decay) * (elapsed_days / stability) + 1.0f, -decay);
}

common::Result<Scheduler> Scheduler::from_parameters(std::span<const float> parameters) {
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (!std::isfinite(parameters[i])) {
      return invalid_parameters("value " + std::to_string(i) + " is not a finite number");
    }
  }
  NEMLO_TRY_ASSIGN(Parameters filled, fill_parameters(parameters));
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    filled[i] = std::clamp(filled[i], kClipRanges[i].low, kClipRanges[i].high);
  }
  return Scheduler(filled);
}

common::Result<NextStates> Scheduler::next_states(std::optional<MemoryState> state,
                                                  float desired_retention,
                                                  std::uint32_t elapsed_days) const {
  if (!(desired_retention > 0.0f && desired_retention <= 1.0f)) {
    return common::Error("invalid desired retention " + std::to_string(desired_retention) +
                         ", expected more than 0 and at most 1");
  }
  if (state && (std::isnan(state->stability) || std::isnan(state->difficulty))) {
    return common::Error("invalid memory state: stability or difficulty is not a number");
  }
  const Model model(parameters_);
  const float days = static_cast<float>(elapsed_days);
  std::optional<MemoryState> current;
  float r = 1.0f;
  if (state) {
    current = MemoryState{clamp_stability(state->stability), clamp_difficulty(state->difficulty)};
    r = retrievability(days, current->stability, decay());
  }
  auto outcome = [&](int rating) {
    const MemoryState next =
        current ? model.review(*current, days, r, rating) : model.first_review(rating);
    return ItemState{next, model.interval(next.stability, desired_retention)};
  };
  return NextStates{outcome(1), outcome(2), outcome(3), outcome(4)};
}

}  // namespace zari::srs::fsrs

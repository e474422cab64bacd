// The FSRS-6 scheduler: from a card's memory state (stability in days, difficulty 1 to 10), the
// desired retention and the days since the last review, the four possible next states (again, hard,
// good, easy), each a memory state and the interval in days after which the card is due again.
//
// A Scheduler is built from 21 parameters (lists of the older 17- and 19-value forms are converted
// and filled, out-of-range values are clipped, any other length or a non-finite value is refused)
// or from the published defaults. All arithmetic is in 32-bit floats. A Scheduler is an immutable
// value: safe to share between threads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "common/error.h"

namespace zari::srs::fsrs {

inline constexpr std::size_t kParameterCount = 21;
using Parameters = std::array<float, kParameterCount>;

// The published FSRS-6 defaults; the last value is the decay of the forgetting curve.
inline constexpr Parameters kDefaultParameters = {
    0.212f,  1.2931f, 2.3065f, 8.2956f, 6.4133f, 0.8334f, 3.0194f,
    0.001f,  1.8722f, 0.1666f, 0.796f,  1.4835f, 0.0614f, 0.2629f,
    1.6483f, 0.6014f, 1.8729f, 0.5425f, 0.0912f, 0.0658f, 0.1542f};
inline constexpr float kDefaultDecay = kDefaultParameters[20];

inline constexpr float kMinStability = 0.001f;
inline constexpr float kMaxStability = 36500.0f;
inline constexpr float kMinDifficulty = 1.0f;
inline constexpr float kMaxDifficulty = 10.0f;

struct MemoryState {
  float stability = 0;
  float difficulty = 0;
};

struct ItemState {
  MemoryState memory;
  float interval = 0;  // days
};

struct NextStates {
  ItemState again;
  ItemState hard;
  ItemState good;
  ItemState easy;
};

// The probability of recall after `elapsed_days` for a memory of `stability`, with `decay`.
float retrievability(float elapsed_days, float stability, float decay);

class Scheduler {
 public:
  // The scheduler with the default parameters.
  Scheduler() : parameters_(kDefaultParameters) {}

  // Checks, converts and clips a list of parameters; an empty list gives the defaults. Fails with
  // "invalid FSRS parameters: ..." for a length other than 0, 17, 19 or 21 or a non-finite value.
  static common::Result<Scheduler> from_parameters(std::span<const float> parameters);

  // The four next states. No state means a card never reviewed; a given state is first clamped
  // to the stability and difficulty limits. Fails for a desired retention outside (0, 1] or a
  // memory state that is not a number.
  common::Result<NextStates> next_states(std::optional<MemoryState> state, float desired_retention,
                                         std::uint32_t elapsed_days) const;

  // The parameters in use, after conversion and clipping.
  const Parameters& parameters() const { return parameters_; }
  float decay() const { return parameters_[20]; }

 private:
  explicit Scheduler(const Parameters& parameters) : parameters_(parameters) {}

  Parameters parameters_;
};

}  // namespace zari::srs::fsrs

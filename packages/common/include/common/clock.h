// The wall clock of the program, which tests can set.
//
// now() reads the system clock unless a ScopedFakeClock is alive, in which case it returns the fake
// time. The fake is process-wide and meant for tests only; it is safe to read from any thread.
#pragma once

#include "common/time.h"

namespace common::clock {

// The current UTC time.
Time now();

class ScopedFakeClock {
 public:
  explicit ScopedFakeClock(Time start);
  ScopedFakeClock(const ScopedFakeClock&) = delete;
  ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;
  ~ScopedFakeClock();

  void set(Time time);
  void advance(std::chrono::nanoseconds by);
};

}  // namespace common::clock

// The settable clock: one atomic holds the fake time, another says whether it is in force.
#include "common/clock.h"

#include <atomic>

namespace common::clock {
namespace {

std::atomic<bool> g_fake{false};
std::atomic<std::int64_t> g_fake_nanos{0};

}  // namespace

Time now() {
  if (g_fake.load(std::memory_order_acquire)) {
    return Time(std::chrono::nanoseconds(g_fake_nanos.load(std::memory_order_acquire)));
  }
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

ScopedFakeClock::ScopedFakeClock(Time start) {
  set(start);
  g_fake.store(true, std::memory_order_release);
}

ScopedFakeClock::~ScopedFakeClock() {
  g_fake.store(false, std::memory_order_release);
}

void ScopedFakeClock::set(Time time) {
  g_fake_nanos.store(time.time_since_epoch().count(), std::memory_order_release);
}

void ScopedFakeClock::advance(std::chrono::nanoseconds by) {
  g_fake_nanos.fetch_add(by.count(), std::memory_order_acq_rel);
}

}  // namespace common::clock

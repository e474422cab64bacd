// The sync agent's schedule: one pass at every tick, for as long as the task lives.
//
// Invariant: tick k falls due `period` × k after the first, whatever the passes took; ticks that
// fell due while a pass ran are taken one after another as soon as it ends, each with a full pass,
// so a slow pass delays the schedule but never shifts it. Thread-safety: as the timer given.
#pragma once

#include <asio/use_awaitable.hpp>

#include "common/runtime.h"

namespace nemlo_lib::modes::sync {

// Runs `pass` at once and then at every tick. `Timer` is an asio waitable timer (or one with its
// expires_at, async_wait(asio::use_awaitable) and clock_type); `pass` is called with no arguments.
template <class Timer, class Pass>
common::Task<void> run_ticks(Timer& timer, typename Timer::duration period, Pass pass) {
  // Counted from the schedule's start, never from a pass's end.
  auto due = Timer::clock_type::now();
  for (;;) {
    timer.expires_at(due);
    co_await timer.async_wait(asio::use_awaitable);
    pass();
    due += period;
  }
}

}  // namespace nemlo_lib::modes::sync

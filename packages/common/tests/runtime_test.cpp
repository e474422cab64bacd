// Tasks: spawn, sleep, abort at the next suspension point, and no exception escaping a task.
#include "common/runtime.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(Runtime, AbortStopsATaskAtItsNextSleep) {
  common::Runtime runtime(2);
  std::atomic<int> ticks{0};
  common::TaskHandle handle = common::spawn(
      runtime,
      [&]() -> common::Task<void> {
        for (;;) {
          ++ticks;
          co_await common::sleep(5ms);
        }
      }(),
      "ticker");
  while (ticks < 3) std::this_thread::sleep_for(1ms);
  handle.abort();
  for (int i = 0; i < 200 && !handle.finished(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(handle.finished());
  int stopped_at = ticks;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks, stopped_at);
  handle.abort();  // aborting a finished task does nothing
}

TEST(Runtime, DroppedHandleLeavesTheTaskRunningAndFailuresStayInside) {
  common::Runtime runtime(2);
  std::atomic<bool> ran{false};
  {
    common::spawn(
        runtime,
        [&]() -> common::Task<void> {
          co_await common::sleep(10ms);
          ran = true;
          throw std::runtime_error("contained");
        }(),
        "thrower");
  }
  for (int i = 0; i < 200 && !ran; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(ran);
}

TEST(Runtime, BlockOnReturnsTheTaskValue) {
  common::Runtime runtime(1);
  int value = common::block_on(runtime, []() -> common::Task<int> {
    co_await common::sleep(1ms);
    co_return 42;
  }());
  EXPECT_EQ(value, 42);
}

}  // namespace

// Tasks: spawn, sleep, abort at the next suspension point, and no exception escaping a task.
#include "common/runtime.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

// Coroutines take what they use as parameters: a capturing lambda's captures die with the lambda
// object, before the coroutine frame is done with them.
common::Task<void> tick_forever(std::atomic<int>* ticks) {
  for (;;) {
    ++*ticks;
    co_await common::sleep(5ms);
  }
}

common::Task<void> set_then_throw(std::atomic<bool>* ran) {
  co_await common::sleep(10ms);
  *ran = true;
  throw std::runtime_error("contained");
}

common::Task<int> answer() {
  co_await common::sleep(1ms);
  co_return 42;
}

TEST(Runtime, AbortStopsATaskAtItsNextSleep) {
  common::Runtime runtime(2);
  std::atomic<int> ticks{0};
  common::TaskHandle handle = common::spawn(runtime, tick_forever(&ticks), "ticker");
  while (ticks < 3) std::this_thread::sleep_for(1ms);
  handle.abort();
  for (int i = 0; i < 2000 && !handle.finished(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(handle.finished());
  int stopped_at = ticks;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks, stopped_at);
  handle.abort();  // aborting a finished task does nothing
}

TEST(Runtime, DroppedHandleLeavesTheTaskRunningAndFailuresStayInside) {
  common::Runtime runtime(2);
  std::atomic<bool> ran{false};
  { common::spawn(runtime, set_then_throw(&ran), "thrower"); }
  for (int i = 0; i < 2000 && !ran; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(ran);
}

common::Task<void> throw_a_number() {
  co_await common::sleep(1ms);
  throw 7;
}

TEST(Runtime, ExceptionsOfAnyTypeEscapingDetachedWorkAreContained) {
  common::Runtime runtime(2);
  std::atomic<int> done{0};
  common::spawn_blocking(runtime, [&done] {
    ++done;
    throw 7;
  });
  common::TaskHandle task = common::spawn(runtime, throw_a_number(), "number thrower");
  for (int i = 0; i < 2000 && (done == 0 || !task.finished()); ++i) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(task.finished());
  EXPECT_EQ(common::block_on(runtime, answer()), 42);  // the runtime lives on
}

TEST(Runtime, BlockOnReturnsTheTaskValue) {
  common::Runtime runtime(1);
  int value = common::block_on(runtime, answer());
  EXPECT_EQ(value, 42);
}

}  // namespace

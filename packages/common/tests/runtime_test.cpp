// Tasks: spawn, sleep, abort at the next suspension point, and no exception escaping a task.
#include "common/runtime.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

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

common::Task<void> sleep_then_spawn(common::Runtime* runtime, std::atomic<int>* ran) {
  co_await common::sleep(20ms);
  common::spawn_blocking(*runtime, [ran] { ++*ran; });
}

common::Task<void> sleep_holding(std::shared_ptr<int> held) {
  co_await common::sleep(1h);
  ++*held;
}

// Work posted at once from outside threads and from the workers themselves runs exactly once, and
// join() also waits for a task that is only sleeping and for the work it starts afterwards.
TEST(Runtime, EveryJobRunsOnceAndJoinWaitsForAllOfThem) {
  common::Runtime runtime(4);
  std::atomic<int> ran{0};
  common::spawn(runtime, sleep_then_spawn(&runtime, &ran), "sleeper");
  constexpr int kPosters = 4;
  constexpr int kJobs = 500;
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&] {
      for (int i = 0; i < kJobs; ++i) {
        common::spawn_blocking(runtime, [&] {
          ++ran;
          common::spawn_blocking(runtime, [&] { ++ran; });
        });
      }
    });
  }
  for (auto& poster : posters) poster.join();
  runtime.join();
  EXPECT_EQ(ran, 2 * kPosters * kJobs + 1);
}

TEST(Runtime, DestroyingTheRuntimeAbandonsWaitingTasks) {
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  {
    common::Runtime runtime(2);
    common::spawn(runtime, sleep_holding(std::move(held)), "long sleeper");
    common::spawn_blocking(runtime, [] {});
  }
  EXPECT_TRUE(watch.expired());  // the abandoned task's frame is gone with the runtime
}

TEST(Runtime, BlockOnReturnsTheTaskValue) {
  common::Runtime runtime(1);
  int value = common::block_on(runtime, answer());
  EXPECT_EQ(value, 42);
}

}  // namespace

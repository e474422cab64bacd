// The sync agent's schedule on a clock of the test's own: a slow pass is followed at once by the
// ticks that fell due during it, and the ticks after them keep the first tick's rhythm.
#include "modes/agent_ticks.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A clock that moves only when the test moves it.
struct TestClock {
  using duration = std::chrono::milliseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<TestClock>;
  static constexpr bool is_steady = true;
  static inline time_point current{};
  static time_point now() { return current; }
};

// A timer on TestClock whose wait moves the clock to the expiry, as a real wait would, and then
// completes through the executor (so that the test can stop the loop between two ticks).
class TestTimer {
 public:
  using clock_type = TestClock;
  using duration = TestClock::duration;
  using time_point = TestClock::time_point;

  void expires_at(time_point expiry) { expiry_ = expiry; }
  asio::awaitable<void> async_wait(const asio::use_awaitable_t<>&) {
    TestClock::current = std::max(TestClock::current, expiry_);
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }

 private:
  time_point expiry_{};
};

TEST(AgentTicks, ASlowPassIsFollowedByTheTicksThatFellDueDuringIt) {
  TestClock::current = TestClock::time_point(1000ms);
  asio::io_context io;
  TestTimer timer;
  std::vector<long long> starts;  // ms after the first tick
  auto pass = [&] {
    starts.push_back((TestClock::now() - TestClock::time_point(1000ms)).count());
    // The first pass takes three and a half periods, the others one millisecond.
    TestClock::current += starts.size() == 1 ? 35ms : 1ms;
    if (starts.size() == 7) io.stop();
  };
  asio::co_spawn(io, nemlo_lib::modes::sync::run_ticks(timer, 10ms, pass), asio::detached);
  io.run();
  // Ticks due at 10, 20 and 30 ms are taken at once after the slow pass; from 40 ms on every
  // tick falls on its own time again.
  EXPECT_EQ(starts, (std::vector<long long>{0, 35, 36, 37, 40, 50, 60}));
}

}  // namespace

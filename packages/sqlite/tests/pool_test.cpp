// The pool: hand-out and return, waiting and its time-out, the check on hand-out, idle
// connections closed and replaced, and a set-up that keeps failing.
#include "sqlite/pool.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/log.h"
#include "sqlite/native.h"
#include "store_test_support.h"

namespace sqlite {
namespace {

using namespace std::chrono_literals;

PoolSettings quick() {
  PoolSettings settings;
  settings.connection_timeout = 300ms;
  settings.first_retry_delay = 5ms;
  settings.max_retry_delay = 20ms;
  return settings;
}

Pool::Factory memory_factory(std::atomic<int>& opened) {
  return [&opened]() -> common::Result<Connection> {
    ++opened;
    return Connection::open(":memory:");
  };
}

// Another process starting at the same moment may hold user.db locked while it lays the file
// out: setting up a connection waits for it (the busy time-out) instead of failing and retrying.
TEST(Pool, ConnectionSetUpWaitsOutALockedUserDatabase) {
  constexpr const char* kPassphrase = "dGVzdC1wYXNzcGhyYXNlLW9mLXRoZS1zdG9yZS10ZXN0cw==";
  testing::TempDir dir;
  std::string user = dir.file("user.db");
  auto locker = native::establish_encrypted(user, kPassphrase);
  ASSERT_TRUE(locker.ok());
  ASSERT_TRUE(
      locker->execute("CREATE TABLE t (x); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1)").ok());
  std::thread release([&] {
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(locker->execute("COMMIT").ok());
  });
  native::ConnectionOptions options{dir.file("dictionary.db"),
                                    [] { return common::SecretText(kPassphrase); }};
  std::vector<std::string> failures;
  for (int attempt = 0; attempt < 50; ++attempt) {
    auto keyed = native::establish_encrypted(user, kPassphrase);
    ASSERT_TRUE(keyed.ok());
    common::Status set_up = options.on_acquire(*keyed);
    if (set_up.ok()) break;
    failures.push_back(set_up.error().chain());
    std::this_thread::sleep_for(20ms);
  }
  release.join();
  EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST(Pool, WaitsForAFreeConnectionAndTimesOut) {
  std::atomic<int> opened{0};
  auto pool = Pool::create(memory_factory(opened), 1, quick());
  ASSERT_TRUE(pool.ok());
  auto held = (*pool)->get();
  ASSERT_TRUE(held.ok());
  auto waited = (*pool)->get();
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error().message(), "timed out waiting for connection");

  std::thread release([&] {
    std::this_thread::sleep_for(50ms);
    auto dropped = std::move(held).value();
  });
  auto next = (*pool)->get();
  release.join();
  EXPECT_TRUE(next.ok());
  EXPECT_EQ(opened.load(), 1);
}

TEST(Pool, RollsBackWhatAHolderLeftOpenAndDiscardsBrokenConnections) {
  std::atomic<int> opened{0};
  auto pool = Pool::create(memory_factory(opened), 1, quick());
  ASSERT_TRUE(pool.ok());
  {
    auto connection = (*pool)->get();
    ASSERT_TRUE(connection->get().execute("BEGIN").ok());
  }
  {
    auto connection = (*pool)->get();
    EXPECT_TRUE(connection->get().is_autocommit());
    // Break it: the check on hand-out must notice and open another.
    sqlite3_interrupt(connection->get().handle());
    ASSERT_TRUE(connection->get().execute("PRAGMA query_only = 1").ok());
  }
  {
    auto connection = (*pool)->get();
    ASSERT_TRUE(connection.ok());
  }
  std::atomic<int> broken_opened{0};
  auto failing_select = Pool::create(
      [&]() -> common::Result<Connection> {
        ++broken_opened;
        auto connection = Connection::open(":memory:");
        // A connection whose every statement fails the hand-out check.
        sqlite3_set_authorizer(
            connection->handle(),
            [](void* count, int, const char*, const char*, const char*, const char*) {
              return *static_cast<std::atomic<int>*>(count) > 1 ? SQLITE_OK : SQLITE_DENY;
            },
            &broken_opened);
        return connection;
      },
      1, quick());
  ASSERT_TRUE(failing_select.ok());
  auto good = (*failing_select)->get();
  ASSERT_TRUE(good.ok()) << good.error().chain();
  EXPECT_GE(broken_opened.load(), 2);
}

TEST(Pool, ClosesIdleConnectionsAndKeepsTheMinimum) {
  std::atomic<int> opened{0};
  PoolSettings settings = quick();
  settings.idle_timeout = 200ms;
  settings.housekeeping_interval = 10ms;
  auto pool = Pool::create(memory_factory(opened), 3, settings);
  ASSERT_TRUE(pool.ok());
  {
    auto a = (*pool)->get();
    auto b = (*pool)->get();
    auto c = (*pool)->get();
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  }
  EXPECT_EQ((*pool)->state().open, 3u);
  // The fresh connection is counted when its opening starts and idle once it is set up: wait for
  // both (or give up after 10 s and let the checks below report what was seen).
  auto settled = [&] { return opened.load() >= 4 && (*pool)->state().idle >= 1; };
  for (int i = 0; i < 1000 && !settled(); ++i) std::this_thread::sleep_for(10ms);
  // Idle ones went; a fresh one keeps the minimum of one ready.
  EXPECT_GE(opened.load(), 4);
  EXPECT_GE((*pool)->state().idle, 1u);
  EXPECT_LE((*pool)->state().open, 2u);
}

// A checkout that leaves fewer idle connections than the minimum has one opened at once, not at
// the next housekeeping round (an hour away here).
TEST(Pool, ACheckoutBelowTheMinimumOpensAnotherAtOnce) {
  std::atomic<int> opened{0};
  PoolSettings settings = quick();
  settings.housekeeping_interval = 1h;
  auto pool = Pool::create(memory_factory(opened), 3, settings);
  ASSERT_TRUE(pool.ok());
  auto idle = [&] { return (*pool)->state().idle; };
  for (int i = 0; i < 500 && idle() < 1; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(idle(), 1u);
  auto held = (*pool)->get();
  ASSERT_TRUE(held.ok());
  for (int i = 0; i < 500 && idle() < 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(idle(), 1u);
  EXPECT_EQ((*pool)->state().open, 2u);
}

TEST(Pool, FailingSetUpReportsTheLastErrorAfterTheWait) {
  std::atomic<int> attempts{0};
  auto started = std::chrono::steady_clock::now();
  auto pool = Pool::create(
      [&]() -> common::Result<Connection> {
        ++attempts;
        return common::Error("set-up failed");
      },
      2, quick());
  ASSERT_FALSE(pool.ok());
  EXPECT_EQ(pool.error().message(), "timed out waiting for connection: set-up failed");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_GT(attempts.load(), 2);  // retried in the background with growing delays
}

// The delays between failed openings double from the first up to the maximum, each is announced
// in the log line of its failure, and each is waited out in full before the next attempt.
TEST(Pool, RetryDelaysDoubleUpToTheMaximum) {
  using Clock = std::chrono::steady_clock;
  constexpr std::size_t kFailures = 6;
  const std::vector<std::chrono::milliseconds> expected = {10ms, 20ms, 40ms, 40ms, 40ms, 40ms};
  PoolSettings settings = quick();
  settings.connection_timeout = 30s;
  settings.first_retry_delay = 10ms;
  settings.max_retry_delay = 40ms;
  std::mutex mutex;
  std::vector<Clock::time_point> attempts;
  std::ostringstream lines;
  common::log::configure({std::make_shared<spdlog::sinks::ostream_sink_mt>(lines)}, "%v");
  {
    auto pool = Pool::create(
        [&]() -> common::Result<Connection> {
          std::lock_guard lock(mutex);
          attempts.push_back(Clock::now());
          if (attempts.size() <= kFailures) return common::Error("set-up failed");
          return Connection::open(":memory:");
        },
        1, settings);
    ASSERT_TRUE(pool.ok()) << pool.error().chain();
  }
  common::log::configure({std::make_shared<spdlog::sinks::stderr_color_sink_mt>()}, "%+");

  std::lock_guard lock(mutex);
  ASSERT_EQ(attempts.size(), kFailures + 1);  // no attempt once the connection is open
  std::vector<std::chrono::milliseconds> announced;
  std::istringstream logged(lines.str());
  for (std::string line; std::getline(logged, line);) {
    long long ms = 0;
    if (std::sscanf(line.c_str(), "database connection could not be set up (next attempt in %lld",
                    &ms) == 1) {
      announced.emplace_back(ms);
    }
  }
  EXPECT_EQ(announced, expected);
  for (std::size_t i = 0; i < kFailures; ++i) {
    EXPECT_GE(attempts[i + 1] - attempts[i], expected[i]) << "before attempt " << i + 2;
  }
}

TEST(Pool, WrongPassphraseFailsWithTheDatabaseError) {
  testing::TempDir dir;
  PoolSettings settings = quick();
  settings.connection_timeout = 30s;  // deriving the keys of two new files takes a while
  {
    auto pool = native::create_pool(dir.file("user.db"), dir.file("dictionary.db"), 1, settings);
    ASSERT_TRUE(pool.ok()) << pool.error().chain();
  }
  settings.connection_timeout = 15s;  // long enough for one keyed attempt under load
  auto pool = native::create_pool(dir.file("user.db"), dir.file("dictionary.db"), 1, settings,
                                  [] { return common::SecretText("not-the-key"); });
  ASSERT_FALSE(pool.ok());
  EXPECT_EQ(pool.error().message().rfind("timed out waiting for connection: ", 0), 0u);
  EXPECT_NE(pool.error().message().find("file is not a database"), std::string::npos)
      << pool.error().message();
  EXPECT_EQ(pool.error().message().find("not-the-key"), std::string::npos);
}

}  // namespace
}  // namespace sqlite

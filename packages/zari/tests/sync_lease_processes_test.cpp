// The lease across processes: eight processes racing for it with exactly one holder at a time, a
// killed holder evicted at once, and a stopped holder whose lease lapses to another process and
// who, resumed, learns that it lost the lease before doing anything under it.
//
// The workers are this test binary again, started with a filter that runs only SyncLeaseWorker.Run
// and told what to do through the environment; they report on standard output, line by line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "db_test_support.h"
#include "nemlo_testing/child_roles.h"
#include "queries_fixture.h"
#include "sync_test_support.h"
#include "zari/platform/native.h"
#include "zari/sync/lease.h"

extern char** environ;

namespace zari::sync {
namespace {

using namespace std::chrono_literals;

constexpr const char* kModeVariable = "NEMLO_LEASE_WORKER";
constexpr const char* kDirVariable = "NEMLO_LEASE_WORKER_DIR";
constexpr int kHoldsPerWorker = 10;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// One line appended to the shared file in a single write, so that lines of processes never mix.
void append_line(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string text = line + "\n";
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

void say(const std::string& line) {
  std::cout << "worker:" << line << std::endl;
}

// Takes the lease kHoldsPerWorker times, marking entry and exit in the shared file while holding.
void race(const sqlite::DbPool& pool, const std::string& me, const std::string& file) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  int holds = 0;
  while (holds < kHoldsPerWorker && std::chrono::steady_clock::now() < deadline) {
    auto claimed = try_claim_lease(pool, me, kLeaseTtl);
    ASSERT_TRUE(claimed.ok()) << claimed.error().chain();
    if (!*claimed) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    append_line(file, "+" + me);
    std::this_thread::sleep_for(2ms);
    append_line(file, "-" + me);
    ASSERT_TRUE(release_lease(pool, me).ok());
    ++holds;
  }
  say("done " + std::to_string(holds));
}

// Does one step of work under the lease: only when it still holds the lease, checked inside the
// transaction that the step writes in.
bool work_step(const sqlite::DbPool& pool, const std::string& me, const std::string& file) {
  auto connection = pool->get();
  EXPECT_TRUE(connection.ok());
  EXPECT_TRUE((*connection)->execute("BEGIN IMMEDIATE").ok());
  auto held = holds_lease(*connection, me);
  EXPECT_TRUE(held.ok());
  if (held.ok() && *held) append_line(file, "work " + me);
  EXPECT_TRUE((*connection)->execute("COMMIT").ok());
  return held.ok() && *held;
}

// Claims a short lease, keeps it alive with a heartbeat and works under it; on "pause" from the
// parent it stops itself between two steps (a laptop sleeping, a stalled process).
void hold_and_work(const sqlite::DbPool& pool, const std::string& me, const std::string& file,
                   bool pause) {
  auto claimed = try_claim_lease(pool, me, 1s);
  ASSERT_TRUE(claimed.ok() && *claimed);
  LeaseHeartbeat heartbeat(pool, me, 1s, 100ms);
  say("held");
  if (pause) {
    std::string command;
    std::getline(std::cin, command);  // "pause"
    ASSERT_TRUE(work_step(pool, me, file));
    ::raise(SIGSTOP);
  } else {
    ::pause();  // until killed
  }
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (heartbeat.lost() || !work_step(pool, me, file)) {
      say("lost");
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  say("still holding");
}

}  // namespace

NEMLO_CHILD_ROLE(SyncLeaseWorker) {
  const std::string mode = env(kModeVariable);
  ASSERT_FALSE(mode.empty()) << "a worker needs " << kModeVariable;
  const std::string dir = env(kDirVariable);
  auto pool = sqlite::native::create_pool(dir + "/user.db", dir + "/dictionary.db", 1,
                                          testing::quick_pool_settings());
  ASSERT_TRUE(pool.ok()) << pool.error().chain();
  const std::string me = platform::native::process_identity();
  const std::string file = dir + "/holders.log";
  if (mode == "race") race(*pool, me, file);
  if (mode == "hold") hold_and_work(*pool, me, file, false);
  if (mode == "pause") hold_and_work(*pool, me, file, true);
}

namespace {

// A worker process; killed (if still running) and reaped when dropped.
class Worker {
 public:
  Worker(const std::string& mode, const std::string& dir) {
    int to_child[2];
    int from_child[2];
    EXPECT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    std::string filter = nemlo_testing::child_argument("SyncLeaseWorker");
    std::vector<std::string> variables{std::string(kModeVariable) + "=" + mode,
                                       std::string(kDirVariable) + "=" + dir};
    std::vector<char*> argv{const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_ = ::fdopen(to_child[1], "w");
    from_ = ::fdopen(from_child[0], "r");
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::fclose(to_);
    std::fclose(from_);
  }

  pid_t pid() const { return pid_; }
  std::string holder() const { return "pid:" + std::to_string(pid_); }

  void send(const char* line) {
    std::fprintf(to_, "%s\n", line);
    std::fflush(to_);
  }
  // The next "worker:" line without its prefix; "eof" when the worker ended without one.
  std::string next() {
    char line[4096];
    while (std::fgets(line, sizeof line, from_) != nullptr) {
      std::string text(line);
      if (text.rfind("worker:", 0) == 0) return text.substr(7, text.find('\n') - 7);
    }
    return "eof";
  }
  // Waits until the worker stopped itself.
  bool wait_stopped() {
    int status = 0;
    return ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
  }
  void kill_and_reap() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }
  // The exit status once it ended by itself.
  int wait_exit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
  bool reaped_ = false;
};

std::vector<std::string> file_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class LeaseProcesses : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(store_.pool()); }
  std::string dir() const {
    return std::filesystem::path(store_.user_db_path()).parent_path().string();
  }
  std::string holders_file() const { return dir() + "/holders.log"; }

  testing::UserDb store_;
  const std::string me_ = platform::native::process_identity();
};

TEST_F(LeaseProcesses, EightProcessesRaceWithExactlyOneHolderAtATime) {
  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < 8; ++i) workers.push_back(std::make_unique<Worker>("race", dir()));
  for (auto& worker : workers) {
    EXPECT_EQ(worker->next(), "done " + std::to_string(kHoldsPerWorker));
    EXPECT_EQ(worker->wait_exit(), 0);
  }
  // Entries and exits alternate, each exit by the process that entered last.
  const auto lines = file_lines(holders_file());
  ASSERT_EQ(lines.size(), 2u * 8 * kHoldsPerWorker);
  std::map<std::string, int> holds;
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    ASSERT_EQ(lines[i][0], '+') << "line " << i << ": two holders overlap";
    ASSERT_EQ(lines[i + 1], "-" + lines[i].substr(1)) << "line " << i + 1;
    ++holds[lines[i].substr(1)];
  }
  EXPECT_EQ(holds.size(), 8u);
  EXPECT_FALSE(*lease_held(store_.pool()));
}

TEST_F(LeaseProcesses, AKilledHoldersLeaseIsTakenAtOnce) {
  Worker worker("hold", dir());
  ASSERT_EQ(worker.next(), "held");
  EXPECT_FALSE(*try_claim_lease(store_.pool(), me_, kLeaseTtl));  // alive and within its time
  worker.kill_and_reap();
  testing::LogCapture log;
  EXPECT_FALSE(*lease_held(store_.pool()));
  EXPECT_TRUE(*try_claim_lease(store_.pool(), me_, kLeaseTtl));
  EXPECT_EQ(log.matching("sync lease holder " + worker.holder() + " is gone; evicting").size(), 1u)
      << log.all();
}

TEST_F(LeaseProcesses, AStoppedHolderLosesTheLeaseAndLearnsItBeforeActingAgain) {
  Worker worker("pause", dir());
  ASSERT_EQ(worker.next(), "held");
  worker.send("pause");
  ASSERT_TRUE(worker.wait_stopped());
  // No heartbeat runs while it is stopped: the lease lapses within its second.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (*lease_held(store_.pool()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(*try_claim_lease(store_.pool(), me_, kLeaseTtl));
  append_line(holders_file(), "taken " + me_);
  ::kill(worker.pid(), SIGCONT);
  EXPECT_EQ(worker.next(), "lost");
  EXPECT_EQ(worker.wait_exit(), 0);

  const auto lines = file_lines(holders_file());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "taken " + me_) << "the resumed holder worked under a lease it lost";
  EXPECT_EQ(lines.front(), "work " + worker.holder());
  auto connection = store_.connection();
  EXPECT_TRUE(*holds_lease(connection, me_));  // its heartbeat never renewed our lease
}

}  // namespace
}  // namespace zari::sync

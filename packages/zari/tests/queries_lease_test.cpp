// The cross-process lease: claim, renew, release and the held test on a real user.db, eviction of
// a holder whose process is gone, and two processes racing for the lease over many rounds.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "common/clock.h"
#include "nemlo_testing/child_roles.h"
#include "queries_fixture.h"
#include "zari/platform/native.h"
#include "zari/queries/sync_lease.h"

// POSIX leaves it to the program to declare this variable; RaceChild copies it into the child's
// environment.
extern char** environ;

namespace lease = zari::queries::sync_lease;
using namespace std::chrono_literals;

namespace {

constexpr const char* kChildDbVariable = "NEMLO_LEASE_RACE_DB";

common::Time at(std::int64_t seconds) {
  return common::Time(std::chrono::seconds(seconds));
}

// The id of a process that has exited and been reaped.
pid_t dead_pid() {
  pid_t child = ::fork();
  // Leaves without running the exit handlers or flushing the output buffers copied from the test
  // process.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

class Lease : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(store_.pool()) << "the test database did not open"; }

  // Writes the row directly, past the rules of claiming, so a test can set up any holder and
  // expiry. The UPDATE needs no WHERE because a new database already has its one lease row.
  void set_row(const std::optional<std::string>& holder, std::optional<common::Time> expires) {
    auto db = store_.connection();
    ASSERT_TRUE(db->run("UPDATE sync_lease SET holder = ?, expires_at = ?", holder, expires).ok());
  }
  // Takes the pool's single connection, so it must not be called while a test still holds `db`.
  lease::LeaseRow row() {
    auto db = store_.connection();
    return *lease::read_lease(db);
  }

  zari::testing::UserDb store_;
  // Time stands still unless a test advances it, which allows exact expiry checks: a 120 s lease
  // claimed at the start ends at 1,000,120.
  common::clock::ScopedFakeClock clock_{at(1'000'000)};
  const std::string me_ = zari::platform::native::process_identity();
};

}  // namespace

TEST_F(Lease, ClaimRenewAndReleaseOnAFreshDatabase) {
  auto db = store_.connection();
  EXPECT_EQ(*lease::read_lease(db), (lease::LeaseRow{std::nullopt, std::nullopt}));
  EXPECT_FALSE(*lease::lease_held(db));
  EXPECT_TRUE(*lease::try_claim_lease(db, me_, 120s));
  EXPECT_FALSE(*lease::try_claim_lease(db, me_, 120s));  // held within its time, even by us
  EXPECT_TRUE(*lease::lease_held(db));
  EXPECT_EQ(lease::read_lease(db)->expires_at, at(1'000'120));

  // Renewal counts from now, not from the old expiry: 1,000,030 + 120 = 1,000,150.
  clock_.advance(30s);
  EXPECT_TRUE(*lease::refresh_lease(db, me_, 120s));
  EXPECT_EQ(lease::read_lease(db)->expires_at, at(1'000'150));
  EXPECT_FALSE(*lease::refresh_lease(db, "pid:1", 999s));  // not the holder: told, no change
  EXPECT_EQ(lease::read_lease(db)->expires_at, at(1'000'150));
  EXPECT_TRUE(*lease::held_by(db, me_));
  EXPECT_FALSE(*lease::held_by(db, "pid:1"));
  // Releasing somebody else's lease is not an error, but it leaves the holder in place.
  ASSERT_TRUE(lease::release_lease(db, "agent").ok());
  EXPECT_EQ(lease::read_lease(db)->holder, me_);

  // Now 1,000,180, 30 s past the expiry. The row still names us, so release has something to
  // clear.
  clock_.advance(150s);  // lapsed: the holder no longer counts as holding it
  EXPECT_FALSE(*lease::held_by(db, me_));
  ASSERT_TRUE(lease::release_lease(db, me_).ok());
  EXPECT_EQ(*lease::read_lease(db), (lease::LeaseRow{std::nullopt, std::nullopt}));
  EXPECT_FALSE(*lease::lease_held(db));
}

TEST_F(Lease, ALapsedLeaseGoesToTheNextClaimantButNotAtItsExpiry) {
  // At the exact expiry the lease is no longer held, yet it cannot be claimed either, as a claim
  // needs an expiry before now. The holder is alive, so eviction cannot decide the outcome; one
  // millisecond later the claim succeeds.
  set_row("pid:1", at(1'000'000));  // a live process (init), expiring exactly now
  {
    auto db = store_.connection();
    EXPECT_FALSE(*lease::lease_held(db));
    EXPECT_FALSE(*lease::try_claim_lease(db, me_, 120s));  // expiry not before now
  }
  clock_.advance(1ms);
  auto db = store_.connection();
  EXPECT_TRUE(*lease::try_claim_lease(db, me_, 120s));
  EXPECT_EQ(lease::read_lease(db)->holder, me_);
}

TEST_F(Lease, ADeadHolderIsEvictedAndAStrangeOneIsNot) {
  const std::string dead = "pid:" + std::to_string(dead_pid());
  // The expiry is an hour ahead, so only the holder's death can free the lease.
  set_row(dead, at(1'003'600));
  {
    auto db = store_.connection();
    EXPECT_FALSE(*lease::lease_held(db));
    EXPECT_TRUE(*lease::try_claim_lease(db, me_, 120s));
  }
  EXPECT_EQ(row().holder, me_);

  // None of these can be tied to a process, so nothing shows that the holder is gone and the lease
  // stands until it expires.
  for (const char* strange : {"agent", "pid:", "pid:12x", "pid:-1", "pid:99999999999"}) {
    set_row(std::string(strange), at(1'003'600));
    auto db = store_.connection();
    EXPECT_TRUE(*lease::lease_held(db)) << strange;
    EXPECT_FALSE(*lease::try_claim_lease(db, me_, 120s)) << strange;
  }
  set_row(std::nullopt, at(1'003'600));
  auto db = store_.connection();
  EXPECT_TRUE(*lease::lease_held(db));  // an unexpired lease without a holder is held
}

// Runs in a child process started by the race below; reads commands from stdin.
NEMLO_CHILD_ROLE(LeaseRaceChild) {
  const char* path = std::getenv(kChildDbVariable);
  ASSERT_NE(path, nullptr) << "the race child needs " << kChildDbVariable;
  const std::string dir(path);
  auto pool = sqlite::native::create_pool(dir + "/user.db", dir + "/dictionary.db", 1,
                                          zari::testing::quick_pool_settings());
  ASSERT_TRUE(pool.ok()) << pool.error().chain();
  const std::string me = zari::platform::native::process_identity();
  std::string command;
  // The loop ends when the parent closes the pipe. The connection is taken anew for each command
  // and given back after it, so the child holds none while it waits.
  while (std::getline(std::cin, command)) {
    auto db = (*pool)->get();
    ASSERT_TRUE(db.ok());
    if (command == "claim") {
      auto claimed = lease::try_claim_lease(*db, me, 120s);
      // std::endl flushes. Standard output is a pipe here, so an unflushed answer would stay in
      // the buffer while the parent waits for it.
      std::cout << "result:" << (claimed.ok() ? (*claimed ? "won" : "lost") : "error") << std::endl;
    } else if (command == "release") {
      std::cout << "result:" << (lease::release_lease(*db, me).ok() ? "ok" : "error") << std::endl;
    }
  }
}

namespace {

// A copy of this test binary serving the lease race on the database in `dir`.
class RaceChild {
 public:
  explicit RaceChild(const std::string& dir) {
    int to_child[2];
    int from_child[2];
    EXPECT_EQ(::pipe(to_child), 0);
    EXPECT_EQ(::pipe(from_child), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    // The child must not keep the writing end of its own input, or it would never see end of file.
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    // These two strings must outlive posix_spawn(), since argv and envp point into their buffers.
    std::string filter = nemlo_testing::child_argument("LeaseRaceChild");
    std::string env = std::string(kChildDbVariable) + "=" + dir;
    std::vector<char*> argv{const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(env.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_ = ::fdopen(to_child[1], "w");
    from_ = ::fdopen(from_child[0], "r");
  }
  ~RaceChild() {
    // Closing the child's input ends its command loop. This has to precede waitpid(), or parent
    // and child would wait for each other.
    std::fclose(to_);
    std::fclose(from_);
    ::waitpid(pid_, nullptr, 0);
  }

  void send(const char* command) {
    std::fprintf(to_, "%s\n", command);
    std::fflush(to_);
  }
  // The next "result:" line, without its prefix; "eof" when the child ended.
  std::string result() {
    char line[4096];
    while (std::fgets(line, sizeof line, from_) != nullptr) {
      // The child's test runner prints to the same stream, so lines without the prefix are
      // skipped. For "result:won" the newline is at 10, and 10 - 7 leaves the three letters of
      // "won".
      std::string text(line);
      if (text.rfind("result:", 0) == 0) return text.substr(7, text.find('\n') - 7);
    }
    return "eof";
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

}  // namespace

TEST(LeaseRace, TwoProcessesNeverBothWinARound) {
  zari::testing::UserDb store;
  ASSERT_TRUE(store.pool());
  const std::string dir = std::filesystem::path(store.user_db_path()).parent_path().string();
  RaceChild first(dir);
  // The second child inherits the parent's open end of the first child's input. Locals are
  // destroyed in reverse order, so the second child exits first and the first then sees end of
  // file; the other order would hang in waitpid().
  RaceChild second(dir);
  constexpr int kRounds = 60;
  int first_wins = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Both commands go out before either answer is read, so the two claims can overlap.
    first.send("claim");
    second.send("claim");
    const std::string a = first.result();
    const std::string b = second.result();
    ASSERT_NE(a, "error");
    ASSERT_NE(b, "error");
    // Exactly one must win: the check fails for two winners and also for none.
    ASSERT_NE(a == "won", b == "won") << "round " << round << ": " << a << " / " << b;
    first_wins += a == "won" ? 1 : 0;
    RaceChild& winner = a == "won" ? first : second;
    winner.send("release");
    ASSERT_EQ(winner.result(), "ok");
    auto db = store.connection();
    // The parent sees the lease free before the next round, so a leftover holder cannot decide
    // that round.
    ASSERT_EQ(lease::read_holder(db)->has_value(), false) << "round " << round;
  }
  // Printed but not checked, because which process wins depends on scheduling.
  std::cout << "first process won " << first_wins << " of " << kRounds << " rounds\n";
}

// The lease on the pool: the holder check that work under the lease relies on, and the heartbeat
// that renews it and notices when another holder took it.
#include "zari/queries/sync_lease.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/clock.h"
#include "flash_test_db.h"
#include "sync_test_support.h"
#include "zari/platform/native.h"
#include "zari/sync/lease.h"

namespace zari::sync {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::TestDb;

// Polls `done` until it holds or 10 s passed.
template <class Predicate>
bool eventually(Predicate done) {
  // The steady clock does not follow wall-clock changes. The predicate is tried before the
  // deadline is looked at, so a condition that already holds returns at once.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Reads on a connection taken for this call alone, so each poll sees the row as last committed.
// The result is dereferenced unchecked: call it only after a claim has stored a row.
queries::sync_lease::LeaseRow lease_row(const TestDb& db) {
  auto connection = db.pool()->get();
  EXPECT_TRUE(connection.ok());
  return *queries::sync_lease::read_lease(*connection);
}

const std::string kMe = platform::native::process_identity();

TEST(SyncLease, PoolOperationsClaimRenewTellLossAndRelease) {
  TestDb db;
  ASSERT_TRUE(db.pool()) << "the test database did not open";
  EXPECT_FALSE(*lease_held(db.pool()));
  EXPECT_TRUE(*try_claim_lease(db.pool(), kMe, kLeaseTtl));
  // A refused claim is a successful call holding false, not an error, which is why the result can
  // be dereferenced.
  EXPECT_FALSE(*try_claim_lease(db.pool(), "pid:1", kLeaseTtl));
  EXPECT_TRUE(*lease_held(db.pool()));
  EXPECT_TRUE(*refresh_lease(db.pool(), kMe, kLeaseTtl));
  EXPECT_FALSE(*refresh_lease(db.pool(), "pid:1", kLeaseTtl));
  ASSERT_TRUE(release_lease(db.pool(), "pid:1").ok());  // not the holder: left alone
  EXPECT_TRUE(*lease_held(db.pool()));
  ASSERT_TRUE(release_lease(db.pool(), kMe).ok());
  EXPECT_FALSE(*lease_held(db.pool()));
  EXPECT_TRUE(*try_claim_lease(db.pool(), "pid:1", kLeaseTtl));  // free again at once
}

TEST(SyncLease, HoldsLeaseAnswersForTheHolderOnlyWhileUnexpired) {
  TestDb db;
  ASSERT_TRUE(db.pool()) << "the test database did not open";
  // Set before the claim so that the expiry is exact: claimed at 1,000,000 s, the lease ends at
  // 1,000,000 s plus kLeaseTtl, the very instant the advance below lands on.
  common::clock::ScopedFakeClock clock(common::Time(std::chrono::seconds(1'000'000)));
  ASSERT_TRUE(*try_claim_lease(db.pool(), kMe, kLeaseTtl));
  auto connection = db.pool()->get();
  ASSERT_TRUE(connection.ok());
  // BEGIN IMMEDIATE takes SQLite's write lock up front, so no other connection can change the
  // holder between the check and the COMMIT.
  ASSERT_TRUE((*connection)->execute("BEGIN IMMEDIATE").ok());
  EXPECT_TRUE(*holds_lease(*connection, kMe));
  EXPECT_FALSE(*holds_lease(*connection, "pid:1"));
  ASSERT_TRUE((*connection)->execute("COMMIT").ok());
  clock.advance(kLeaseTtl);  // expiring exactly now: no longer ours to act under
  EXPECT_FALSE(*holds_lease(*connection, kMe));
}

TEST(SyncLease, HeartbeatRenewsAndStopsOnceAnotherHolderTookTheLease) {
  TestDb db(2);
  ASSERT_TRUE(db.pool()) << "the test database did not open";
  // Claimed for only 5 s so that a renewal stands out: passing first_expiry + 60s needs an expiry
  // about 65 s after the claim, which only a renewal for kLeaseTtl brings.
  ASSERT_TRUE(*try_claim_lease(db.pool(), kMe, 5s));
  const common::Time first_expiry = *lease_row(db).expires_at;
  LogCapture log;
  // Outlives the heartbeat, whose callback holds a reference to it, and is atomic because the
  // heartbeat works while this thread polls.
  std::atomic<int> lost_calls{0};
  {
    LeaseHeartbeat heartbeat(db.pool(), kMe, kLeaseTtl, 10ms, [&] { ++lost_calls; });
    ASSERT_TRUE(eventually([&] { return *lease_row(db).expires_at > first_expiry + 60s; }));
    EXPECT_FALSE(heartbeat.lost());

    // Another process takes the lease (as after this one stalled past its expiry).
    const common::Time theirs = common::clock::now() + 1h;
    {
      auto connection = db.pool()->get();
      ASSERT_TRUE(connection.ok());
      // Written straight to the table, since try_claim_lease refuses another holder while the
      // lease is unexpired.
      ASSERT_TRUE((*connection)
                      ->run("UPDATE sync_lease SET holder = 'pid:1', expires_at = ?", theirs)
                      .ok());
    }
    ASSERT_TRUE(eventually([&] { return heartbeat.lost(); }));
    // Comparing the whole row shows that the heartbeat overwrote neither the new holder nor its
    // expiry.
    EXPECT_EQ(lease_row(db), (queries::sync_lease::LeaseRow{"pid:1", theirs}));
  }
  // Counted once the heartbeat is gone: with a 10 ms interval, reporting the loss on every beat
  // would give more than 1.
  EXPECT_EQ(lost_calls.load(), 1);
  EXPECT_EQ(log.matching("warning zari::sync lease heartbeat: " + kMe).size(), 1u) << log.all();
}

TEST(SyncLease, HeartbeatLogsAFailedRenewalAndGoesOn) {
  TestDb db(2);
  ASSERT_TRUE(db.pool()) << "the test database did not open";
  ASSERT_TRUE(*try_claim_lease(db.pool(), kMe, kLeaseTtl));
  LogCapture log;
  auto blocker = db.pool()->get();  // holds the write lock past the busy time-out
  ASSERT_TRUE(blocker.ok());
  ASSERT_TRUE((*blocker)->execute("BEGIN IMMEDIATE").ok());
  LeaseHeartbeat heartbeat(db.pool(), kMe, kLeaseTtl, 10ms);
  ASSERT_TRUE(eventually([&] { return !log.matching("lease heartbeat: ").empty(); }));
  ASSERT_TRUE((*blocker)->execute("ROLLBACK").ok());
  // A renewal that fails on a locked database says nothing about who holds the lease, so it must
  // not count as a loss.
  EXPECT_FALSE(heartbeat.lost());
}

}  // namespace
}  // namespace zari::sync

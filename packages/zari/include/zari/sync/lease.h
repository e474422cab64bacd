// The cross-process sync lease over the single row of `sync_lease`: claim (evicting a holder whose
// process is gone), renew, release, the held test, the holder check for work done under the lease,
// and a heartbeat that keeps a held lease alive.
//
// The lease is advisory; only dictionary provisioning runs under it. A renewal tells whether the
// holder still holds the lease, and work that must not run twice re-checks the holder with
// holds_lease() inside its own write transaction, so a holder that stalled past its expiry (a
// sleep, SIGSTOP) and lost the lease never acts under it. Every function takes its own pooled
// connection (holds_lease uses the caller's) and may run on any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/error.h"
#include "sqlite/connection.h"
#include "sqlite/pool.h"

namespace zari::sync {

// How long a claim or renewal keeps the lease, and how often the heartbeat renews it.
inline constexpr std::chrono::seconds kLeaseTtl{120};
inline constexpr std::chrono::seconds kLeaseHeartbeatInterval{30};

// True when the lease was free or lapsed and is now held by `holder` until now + ttl.
common::Result<bool> try_claim_lease(const sqlite::DbPool& pool, std::string_view holder,
                                     std::chrono::nanoseconds ttl);
// Moves the expiry to now + ttl; false when another holder has taken the lease (nothing changed).
common::Result<bool> refresh_lease(const sqlite::DbPool& pool, std::string_view holder,
                                   std::chrono::nanoseconds ttl);
// Frees the lease when `holder` has it; succeeds either way.
common::Status release_lease(const sqlite::DbPool& pool, std::string_view holder);
// True when the lease is unexpired and its holder (if any) is not known to be gone.
common::Result<bool> lease_held(const sqlite::DbPool& pool);
// True while `holder` holds the unexpired lease; call it inside the write transaction of the work
// it guards, whose commit then cannot race a claim by another process.
common::Result<bool> holds_lease(sqlite::Connection& connection, std::string_view holder);

// Renews the lease every `interval` on a thread of its own until destroyed. A failed renewal is
// logged ("lease heartbeat: {}") and retried at the next beat; a renewal that finds the lease taken
// logs a warning, sets lost() and calls `on_lost` once, then the heartbeat stops.
class LeaseHeartbeat {
 public:
  LeaseHeartbeat(sqlite::DbPool pool, std::string holder, std::chrono::nanoseconds ttl,
                 std::chrono::nanoseconds interval, std::function<void()> on_lost = {});
  LeaseHeartbeat(const LeaseHeartbeat&) = delete;
  LeaseHeartbeat& operator=(const LeaseHeartbeat&) = delete;
  // Stops the heartbeat and waits for its thread; the lease is not released here.
  ~LeaseHeartbeat();

  // True once a renewal found the lease held by someone else.
  bool lost() const { return lost_.load(); }

 private:
  void run();

  sqlite::DbPool pool_;
  std::string holder_;
  std::chrono::nanoseconds ttl_;
  std::chrono::nanoseconds interval_;
  std::function<void()> on_lost_;
  std::atomic<bool> lost_{false};
  std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zari::sync

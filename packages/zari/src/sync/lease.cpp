// The sync lease on the pool, and its heartbeat.
//
// Invariants: every operation is one pooled connection and the statements of
// queries::sync_lease, whose claim is a single conditional UPDATE; the heartbeat never renews
// after it saw the lease taken, so it cannot extend another holder's lease.
#include "zari/sync/lease.h"

#include "common/log.h"
#include "zari/queries/sync_lease.h"

namespace zari::sync {
namespace {

constexpr std::string_view kTarget = "zari::sync";
namespace statements = queries::sync_lease;

}  // namespace

common::Result<bool> try_claim_lease(const sqlite::DbPool& pool, std::string_view holder,
                                     std::chrono::nanoseconds ttl) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return statements::try_claim_lease(connection, holder, ttl);
}

common::Result<bool> refresh_lease(const sqlite::DbPool& pool, std::string_view holder,
                                   std::chrono::nanoseconds ttl) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return statements::refresh_lease(connection, holder, ttl);
}

common::Status release_lease(const sqlite::DbPool& pool, std::string_view holder) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return statements::release_lease(connection, holder);
}

common::Result<bool> lease_held(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return statements::lease_held(connection);
}

common::Result<bool> holds_lease(sqlite::Connection& connection, std::string_view holder) {
  return statements::held_by(connection, holder);
}

LeaseHeartbeat::LeaseHeartbeat(sqlite::DbPool pool, std::string holder,
                               std::chrono::nanoseconds ttl, std::chrono::nanoseconds interval,
                               std::function<void()> on_lost)
    : pool_(std::move(pool)),
      holder_(std::move(holder)),
      ttl_(ttl),
      interval_(interval),
      on_lost_(std::move(on_lost)),
      thread_([this] { run(); }) {}

LeaseHeartbeat::~LeaseHeartbeat() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  thread_.join();
}

void LeaseHeartbeat::run() {
  std::unique_lock lock(mutex_);
  while (!stop_signal_.wait_for(lock, interval_, [this] { return stopping_; })) {
    lock.unlock();
    auto renewed = refresh_lease(pool_, holder_, ttl_);
    if (!renewed.ok()) {
      common::log::warn(kTarget, "lease heartbeat: {}", renewed.error().message());
    } else if (!*renewed) {
      common::log::warn(kTarget, "lease heartbeat: {} no longer holds the sync lease", holder_);
      lost_.store(true);
      if (on_lost_) on_lost_();
      return;
    }
    lock.lock();
  }
}

}  // namespace zari::sync

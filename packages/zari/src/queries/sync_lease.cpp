// The lease statements and operations.
//
// Invariants: the row is never selected by id (there is one); every condition on `expires_at`
// compares database time texts, whose order is the time order; the claim is a single UPDATE whose
// own condition decides, so eviction and claim need no transaction.
#include "zari/queries/sync_lease.h"

#include "common/clock.h"
#include "common/log.h"
#include "queries/sql.h"
#include "zari/platform/native.h"

namespace zari::queries::sync_lease {

// A one-row table serves as a lock with an expiry time: a holder claims it, extends it with
// refresh_lease and gives it up with release_lease. try_claim_lease first clears out a holder
// reported dead, then leaves the decision to the UPDATE in claim. The two query functions,
// lease_held and held_by, only read, so their answer can be outdated by the time the caller acts
// on it; to take the lease, go by the result of the claim.
common::Result<std::optional<std::string>> read_holder(sqlite::Connection& connection) {
  return connection.query_one(
      "SELECT `holder` FROM `sync_lease` LIMIT ?",
      [](const sqlite::Row& row) { return row.optional_text(0); }, std::int64_t{1});
}

common::Result<LeaseRow> read_lease(sqlite::Connection& connection) {
  return connection.query_one(
      "SELECT `holder`, `expires_at` FROM `sync_lease` LIMIT ?",
      [](const sqlite::Row& row) -> common::Result<LeaseRow> {
        NEMLO_TRY_ASSIGN(auto expires_at, row.optional_time(1));
        return LeaseRow{row.optional_text(0), expires_at};
      },
      std::int64_t{1});
}

// Succeeds only if the expiry is NULL or strictly before `now`; at exactly the expiry time it
// still returns false. The holder column is not tested, so a holder claiming again during its own
// running lease is refused too and has to renew.
common::Result<bool> claim(sqlite::Connection& connection, std::string_view holder,
                           common::Time expires_at, common::Time now) {
  NEMLO_TRY_ASSIGN(std::int64_t changed,
                   connection.run("UPDATE `sync_lease` SET `holder` = ?, `expires_at` = ? "
                                  "WHERE `expires_at` IS NULL OR `expires_at` < ?",
                                  holder, expires_at, now));
  return changed == 1;
}

// Matches on the holder alone, not on the expiry: a lease that ran out can still be extended as
// long as nobody else has claimed or cleared it. After that no row matches and the result is
// false.
common::Result<bool> renew(sqlite::Connection& connection, std::string_view holder,
                           common::Time expires_at) {
  NEMLO_TRY_ASSIGN(std::int64_t changed,
                   connection.run("UPDATE `sync_lease` SET `expires_at` = ? WHERE `holder` = ?",
                                  expires_at, holder));
  return changed == 1;
}

// The holder condition protects a successor: a late release by an earlier holder matches no row
// and leaves the new lease alone. Matching no row is not an error.
common::Status clear(sqlite::Connection& connection, std::string_view holder) {
  NEMLO_TRY(
      connection.run("UPDATE `sync_lease` SET `holder` = ?, `expires_at` = ? WHERE `holder` = ?",
                     sqlite::null, sqlite::null, holder));
  return common::ok();
}

common::Result<bool> try_claim_lease(sqlite::Connection& connection, std::string_view holder,
                                     std::chrono::nanoseconds ttl) {
  const common::Time now = common::clock::now();
  NEMLO_TRY_ASSIGN(std::optional<std::string> current, read_holder(connection));
  // Without this step a dead holder would block claims until its expiry passed. An expired lease
  // of a live holder needs no eviction, since claim accepts it anyway.
  if (current && platform::native::holder_is_dead(*current)) {
    common::log::info(kLogTarget, "sync lease holder {} is gone; evicting", *current);
    // Clears by the name just read, so if another holder took the lease in the meantime, nothing
    // is changed and claim then returns false.
    NEMLO_TRY(clear(connection, *current));
  }
  return claim(connection, holder, now + ttl, now);
}

common::Result<bool> refresh_lease(sqlite::Connection& connection, std::string_view holder,
                                   std::chrono::nanoseconds ttl) {
  return renew(connection, holder, common::clock::now() + ttl);
}

common::Status release_lease(sqlite::Connection& connection, std::string_view holder) {
  return clear(connection, holder);
}

common::Result<bool> lease_held(sqlite::Connection& connection) {
  const common::Time now = common::clock::now();
  NEMLO_TRY_ASSIGN(LeaseRow lease, read_lease(connection));
  if (!lease.expires_at || *lease.expires_at <= now) return false;
  // An unexpired lease without a holder counts as held, in line with claim, which looks at the
  // expiry alone.
  return !lease.holder || !platform::native::holder_is_dead(*lease.holder);
}

common::Result<bool> held_by(sqlite::Connection& connection, std::string_view holder) {
  const common::Time now = common::clock::now();
  NEMLO_TRY_ASSIGN(LeaseRow lease, read_lease(connection));
  // A NULL holder compares unequal to the given name, so an unclaimed row gives false.
  return lease.holder == holder && lease.expires_at && *lease.expires_at > now;
}

}  // namespace zari::queries::sync_lease

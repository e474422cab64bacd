// The statements on the single-row cross-process lease `sync_lease` (L1 to L5) and the lease
// operations built on them: claim (evicting a holder whose process is gone), renew, release and
// the held test. Each runs on the connection its caller holds; the claim is one conditional UPDATE,
// so of several processes claiming at once at most one succeeds. Thread-safety: as the connection.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/time.h"
#include "sqlite/connection.h"

namespace zari::queries::sync_lease {

inline constexpr const char* kLogTarget = "zari::sync";

struct LeaseRow {
  std::optional<std::string> holder;
  std::optional<common::Time> expires_at;
  bool operator==(const LeaseRow&) const = default;
};

// L1: the holder text, or none; "Record not found" if the row is missing.
common::Result<std::optional<std::string>> read_holder(sqlite::Connection& connection);
// L2: holder and expiry.
common::Result<LeaseRow> read_lease(sqlite::Connection& connection);
// L3: takes the lease when it is free or lapsed before `now`; true exactly when one row changed.
common::Result<bool> claim(sqlite::Connection& connection, std::string_view holder,
                           common::Time expires_at, common::Time now);
// L4: moves the expiry on while `holder` holds the lease; true exactly when one row changed, so
// false tells the holder that another one took the lease.
common::Result<bool> renew(sqlite::Connection& connection, std::string_view holder,
                           common::Time expires_at);
// L5: frees the lease while `holder` holds it.
common::Status clear(sqlite::Connection& connection, std::string_view holder);

// Evicts a holder whose process is gone (logged), then claims for `holder` until now + ttl.
common::Result<bool> try_claim_lease(sqlite::Connection& connection, std::string_view holder,
                                     std::chrono::nanoseconds ttl);
// Renews for now + ttl; false (changing nothing) when another holder has the lease.
common::Result<bool> refresh_lease(sqlite::Connection& connection, std::string_view holder,
                                   std::chrono::nanoseconds ttl);
// Frees the lease if `holder` has it; succeeds either way.
common::Status release_lease(sqlite::Connection& connection, std::string_view holder);
// True when the expiry is later than now and the holder is none or not known to be gone.
common::Result<bool> lease_held(sqlite::Connection& connection);
// True when `holder` holds the lease and its expiry is later than now. Run inside a write
// transaction, the answer stays true until that transaction ends: no claim can commit meanwhile.
common::Result<bool> held_by(sqlite::Connection& connection, std::string_view holder);

}  // namespace zari::queries::sync_lease

// The statements on `event_spool` (E1 to E5): usage events waiting for upload. Each runs on the
// connection its caller holds. Thread-safety: as the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "sqlite/connection.h"
#include "zari/models/spooled_event.h"

namespace zari::queries::event_spool {

using models::spooled_event::SpooledEvent;

// The spool keeps at most this many of the newest ids.
inline constexpr std::int64_t kSpoolCap = 5000;
// Events read and sent in one batch.
inline constexpr std::int64_t kBatchSize = 500;

// The 4 columns in table order, by position.
common::Result<SpooledEvent> read_spooled_event(const sqlite::Row& row);

// E1: appends one event; `props` is the compact text of a JSON object.
common::Status append(sqlite::Connection& connection, std::string_view name,
                      common::Time occurred_at, std::string_view props);
// E2: the highest id, or none for an empty spool (the bound of a flush).
common::Result<std::optional<std::int64_t>> highest_id(sqlite::Connection& connection);
// E3: deletes every row more than kSpoolCap ids below the highest.
common::Status trim(sqlite::Connection& connection);
// E4: up to kBatchSize rows with ids up to the bound, oldest first.
common::Result<std::vector<SpooledEvent>> batch(sqlite::Connection& connection, std::int64_t bound);
// E5: deletes the rows with ids up to `last_sent_id`.
common::Status delete_through(sqlite::Connection& connection, std::int64_t last_sent_id);

}  // namespace zari::queries::event_spool

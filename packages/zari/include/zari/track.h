// Usage events, recorded locally into `event_spool` for the sync engine to upload, and the
// context object that describes this installation in every uploaded batch.
//
// Neither track() nor context() ever fails its caller: recording an event cannot break the action
// that caused it. flush_through() uploads the spool in encrypted batches. All take their own
// pooled connections and may be called from any thread or task.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "common/error.h"
#include "darurored/api/types/events.h"
#include "sqlite/pool.h"
#include "zari/models/spooled_event.h"

namespace zari::track {

// Appends the event with the current time and the properties as compact JSON (keys ascending);
// a failure is logged as a warning under "zari::track" and the event is lost.
void track(const sqlite::DbPool& pool, std::string_view name, nlohmann::json properties);

// {"install_id": the installation id or "" when it cannot be read, "os": "linux"}.
nlohmann::ordered_json context(const sqlite::DbPool& pool);

// The upload item of a spooled row: none for a name over 128 characters; "props" only when the
// row's text is a JSON object.
std::optional<darurored::api::types::IngestParamsEventsItem> to_ingest_item(
    const models::spooled_event::SpooledEvent& row);

// Trims the spool to its newest 5000 ids, then sends the rows with ids up to `highest_id` in
// encrypted batches of 500, deleting each batch once the backend accepted it. Returns the number
// of rows handled (sent or skipped); the first failure ends it, earlier batches staying deleted.
common::Result<std::int64_t> flush_through(const sqlite::DbPool& pool, std::int64_t highest_id);

}  // namespace zari::track

// Usage events, recorded locally into `event_spool` for the sync engine to upload, and the
// context object that describes this installation in every uploaded batch.
//
// Neither function ever fails its caller: recording an event cannot break the action that caused
// it. Both take their own pooled connection and may be called from any thread or task.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "sqlite/pool.h"

namespace zari::track {

// Appends the event with the current time and the properties as compact JSON (keys ascending);
// a failure is logged as a warning under "zari::track" and the event is lost.
void track(const sqlite::DbPool& pool, std::string_view name, nlohmann::json properties);

// {"install_id": the installation id or "" when it cannot be read, "os": "linux"}.
nlohmann::ordered_json context(const sqlite::DbPool& pool);

}  // namespace zari::track

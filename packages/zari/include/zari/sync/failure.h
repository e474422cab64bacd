// The one place where a failed step of a sync run becomes visible: one log line, one spooled
// "sync.fail" event, and a crash report when the failure is not transient.
//
// Callers hand over the step's error with the area that failed ("cards", "settings",
// "dictionaries" or any other text) and go on with their next step. Safe on any thread; blocks
// for the spool insert. Secrets in the error's messages are scrubbed from all three outputs.
#pragma once

#include <string_view>

#include "common/error.h"
#include "sqlite/pool.h"
#include "zari/sync/progress.h"

namespace zari::sync {

// The cause of a step's failure, from the HTTP client's and the backend's error details in its
// chain (the outermost that has one); Other when it has none.
FailureCause failure_cause(const common::Error& error);

// Logs, spools and (for lasting failures, when crash reporting is active) reports the error,
// tagged "sync.subsystem" = area. Never fails.
void report_failure(const sqlite::DbPool& pool, std::string_view area, const common::Error& error);

}  // namespace zari::sync

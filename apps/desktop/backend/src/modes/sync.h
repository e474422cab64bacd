// The two modes without a window: --sync-once runs one full sync pass and exits; --sync-agent runs
// one pass at once and then one per period for as long as it lives.
//
// Both open their own pool of one connection over the shared database files, build their own
// task runtime and drive it from the main thread, so the steps of a pass run strictly one after
// another and passes never overlap within the process. Nothing here is locked against other
// processes: the window, an agent and --sync-once runs may sync at the same moment.
#pragma once

#include <chrono>

#include "common/error.h"
#include "zari/db.h"
#include "zari/sync/progress.h"

namespace nemlo_lib::modes::sync {

inline constexpr std::chrono::seconds kAgentPeriod{3600};

// One pass, then exit code 0 (also when areas of the pass failed: they are reported); ends the
// process with code 1 when the runtime or the pool cannot be made.
void run_sync_once();

// Never returns while the agent runs; ends the process with code 1 when the runtime or the pool
// cannot be made.
[[noreturn]] void run_sync_agent();

// The pool of one connection over the data directory's databases (creating the directory).
common::Result<zari::db::DbPool> open_pool();

// The sinks of the two modes: an info line "sync progress: {}" per value, or nothing.
void log_progress(zari::sync::SyncProgress progress);
void drop_progress(zari::sync::SyncProgress progress);

// One full pass on the calling thread: cards, settings and the event spool, then dictionaries and
// the spool again (each half flushes the spool once). A failing area is reported and the pass
// goes on; it never fails as a whole.
void run_pass(const zari::db::DbPool& pool, const zari::sync::ProgressSink& sink);

// The agent's period: kAgentPeriod, unless a development build is given
// NEMLO_TEST_AGENT_INTERVAL_MS (tests).
std::chrono::milliseconds agent_period();

}  // namespace nemlo_lib::modes::sync

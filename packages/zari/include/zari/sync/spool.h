// The flush of the usage-event spool: trims it to its newest events and uploads what was spooled
// before the flush began, logging its own outcome.
//
// Safe on any thread; blocks for the database and the uploads. Two overlapping flushes may send
// the same rows; their deletes are bounded by ids and harmless when repeated.
#pragma once

#include "sqlite/pool.h"

namespace zari::sync {

// Uploads the spool up to its current highest id; logs "flushed {n} events" or the failure
// ("events flush: {}") and never fails its caller.
void flush_spool(const sqlite::DbPool& pool);

}  // namespace zari::sync

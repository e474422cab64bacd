// The dictionary half of every sync pass, as the pass runs it: the dictionary steps, their failure
// reported under "dictionaries", and the event spool flushed whatever happened.
//
// Thread-safety: runs on the caller's thread; one pass at a time per process.
#pragma once

#include "sqlite/pool.h"
#include "zari/sync/progress.h"

namespace zari::sync {

// Never fails: a failure of the dictionary steps is reported, not returned.
void sync_dictionaries(const sqlite::DbPool& pool, const ProgressSink& sink);

}  // namespace zari::sync

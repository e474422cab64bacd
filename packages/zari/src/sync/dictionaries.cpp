// The dictionary half of a sync pass.
#include "zari/sync/dictionaries.h"

#include "zari/dict/replicator.h"
#include "zari/sync/failure.h"

namespace zari::sync {

void sync_dictionaries(const sqlite::DbPool& pool, const ProgressSink& sink) {
  common::Status synced = dict::replicator::sync_dictionaries(pool, sink);
  if (!synced.ok()) report_failure(pool, "dictionaries", synced.error());
}

}  // namespace zari::sync

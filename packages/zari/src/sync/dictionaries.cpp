// The dictionary half of a sync pass: the dictionary steps, their failure report and the flush.
#include "zari/sync/dictionaries.h"

#include "zari/dict/replicator.h"
#include "zari/sync/failure.h"
#include "zari/sync/spool.h"

namespace zari::sync {

void sync_dictionaries(const sqlite::DbPool& pool, const ProgressSink& sink) {
  common::Status synced = dict::replicator::sync_dictionaries(pool, sink);
  if (!synced.ok()) report_failure(pool, "dictionaries", synced.error());
  // The events the pass spooled (its failure report among them) go out whatever happened.
  flush_spool(pool);
}

}  // namespace zari::sync

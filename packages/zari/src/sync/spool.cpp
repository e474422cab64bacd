// The spool flush: a snapshot of the highest id, then the batched upload of zari::track.
//
// Invariant: events spooled after the snapshot have higher ids and wait for the next flush.
#include "zari/sync/spool.h"

#include "common/log.h"
#include "zari/queries/event_spool.h"
#include "zari/track.h"

namespace zari::sync {
namespace {

constexpr std::string_view kTarget = "zari::sync";

common::Result<std::optional<std::int64_t>> highest_id(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return queries::event_spool::highest_id(*connection);
}

}  // namespace

void flush_spool(const sqlite::DbPool& pool) {
  auto highest = highest_id(pool);
  if (!highest.ok()) {
    common::log::warn(kTarget, "events flush: {}", highest.error().message());
    return;
  }
  if (!*highest) return;
  auto flushed = track::flush_through(pool, **highest);
  if (!flushed.ok()) {
    common::log::warn(kTarget, "events flush: {}", flushed.error().message());
  } else if (*flushed > 0) {
    common::log::info(kTarget, "flushed {} events", *flushed);
  }
}

}  // namespace zari::sync

// The checkpoint store of the replicator: dict.languages rows read and their checkpoints moved.
#include "zari/dict/replicator.h"

#include <fmt/format.h>

#include "common/log.h"
#include "common/time.h"

namespace zari::dict::replicator {

// Without an ORDER BY the order of languages is up to SQLite, and sync_checkpoints works through
// them in that order. NULL checkpoint columns become empty optionals.
common::Result<std::vector<models::language::Language>> list_languages(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(sqlite::PooledConnection connection, pool->get());
  return connection->query_all(
      "SELECT name, synced_at, synced_id FROM languages", [](const sqlite::Row& row) {
        return models::language::Language{row.text(0), row.optional_int64(1), row.optional_text(2)};
      });
}

// A failure is logged and not returned, so callers can't react to it. The time is in Unix
// microseconds, as the log conversion shows.
void set_checkpoint(const sqlite::DbPool& pool, const models::language::Language& language,
                    std::int64_t time, std::string_view id) {
  // The lambda gives the NEMLO_TRY macros a Status to return early, which the void function itself
  // could not.
  auto stored = [&]() -> common::Status {
    NEMLO_TRY_ASSIGN(sqlite::PooledConnection connection, pool->get());
    NEMLO_TRY(connection->run("UPDATE languages SET synced_at = ?, synced_id = ? WHERE name = ?",
                              time, id, language.name));
    return common::ok();
  }();
  if (!stored.ok()) {
    common::log::error(kLogTarget, "set checkpoint error: {}", stored.error().chain());
    return;
  }
  common::log::info(kLogTarget, "{} synched to {} {}", language.name,
                    common::format_rfc3339(common::from_unix_micros(time)), id);
}

}  // namespace zari::dict::replicator

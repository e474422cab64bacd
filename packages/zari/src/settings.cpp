// The local key-value settings over the statements on `settings`, and the installation id.
//
// Invariants: each function takes one pooled connection at a time; once an installation id is
// stored it is never replaced here. The first creation is serialised by a write transaction that
// reads again before it writes, so concurrent first callers, in this process or another, all get
// the one id that is stored.
#include "zari/settings.h"

#include "common/uuid.h"
#include "zari/db.h"
#include "zari/queries/settings.h"

namespace zari::settings {

common::Result<std::optional<std::string>> get(const sqlite::DbPool& pool, std::string_view key) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return queries::settings::get(*connection, key);
}

common::Status set(const sqlite::DbPool& pool, std::string_view key, std::string_view value) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return queries::settings::set(*connection, key, value);
}

common::Status remove(const sqlite::DbPool& pool, std::string_view key) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return queries::settings::remove(*connection, key);
}

common::Result<std::string> install_id(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(std::optional<std::string> stored, get(pool, kInstallIdKey));
  if (stored) return std::move(*stored);
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return sqlite::with_transaction_on(*connection, db::kUserSchema,
                                     [](sqlite::Connection& db) -> common::Result<std::string> {
                                       NEMLO_TRY_ASSIGN(std::optional<std::string> raced,
                                                        queries::settings::get(db, kInstallIdKey));
                                       if (raced) return std::move(*raced);
                                       std::string made = common::new_uuid_text();
                                       NEMLO_TRY(queries::settings::set(db, kInstallIdKey, made));
                                       return made;
                                     });
}

}  // namespace zari::settings

// The embedded migrations of user.db and the runner that applies the pending ones.
//
// A migration's version is its name up to the first underscore with the hyphens removed
// ("2026-08-15-000001_user_db_init" -> "20260815000001"). The runner records applied versions in
// the bookkeeping table `schema_migrations` (version, run_on) and runs each pending migration, in
// version order, in a transaction of its own. Thread-safety: the runner uses only the connection
// it is given.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "sqlite/connection.h"

namespace zari::schema {

inline constexpr const char* kMigrationsTable = "schema_migrations";

struct Migration {
  std::string_view name;
  std::string_view up;
  std::string_view down;  // kept with the migration; nothing runs it
};

// The nine migrations of user.db, in the order in which they run.
std::span<const Migration> embedded_migrations();

// The version of a migration name.
std::string migration_version(std::string_view name);

// The versions recorded in the bookkeeping table (creating the table when missing).
common::Result<std::vector<std::string>> applied_versions(sqlite::Connection& connection);

// Runs the pending migrations of `migrations` (the embedded ones unless given); the number run.
// The first failure stops the run, rolled back and unrecorded, with an error naming the migration
// and carrying the database error; the earlier ones stay applied.
common::Result<std::size_t> run_pending_migrations(sqlite::Connection& connection);
common::Result<std::size_t> run_pending_migrations(sqlite::Connection& connection,
                                                   std::span<const Migration> migrations);

}  // namespace zari::schema

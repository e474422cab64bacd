// The migration runner of user.db.
//
// Invariants: a migration and the row that records it commit together or not at all, and a
// migration runs only while its version is unrecorded under the write lock; versions recorded by a
// newer binary (unknown here) are left alone and never block the known ones.
#include "zari/schema_migrations.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace zari::schema {

namespace {

// The debug form of a failed migration, keeping the database code for callers.
common::Error migration_error(std::string_view name, const common::Error& cause) {
  std::string text =
      fmt::format("MigrationError {{ migration: \"{}\", error: \"{}\" }}", name, cause.chain());
  if (const auto* code = cause.find<sqlite::DbErrorCode>()) {
    return common::Error::with(*code, std::move(text));
  }
  return common::Error(std::move(text));
}

common::Error runner_error(std::string_view step, const common::Error& cause) {
  std::string text =
      fmt::format("MigrationError {{ step: \"{}\", error: \"{}\" }}", step, cause.chain());
  if (const auto* code = cause.find<sqlite::DbErrorCode>()) {
    return common::Error::with(*code, std::move(text));
  }
  return common::Error(std::move(text));
}

common::Status create_bookkeeping_table(sqlite::Connection& connection) {
  return connection.execute(
      fmt::format("CREATE TABLE IF NOT EXISTS {} (\n"
                  "    version VARCHAR(50) PRIMARY KEY NOT NULL,\n"
                  "    run_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
                  ")",
                  kMigrationsTable));
}

// Runs one migration with its record; false when another process recorded it meanwhile (the
// check runs under the write lock, so two starts on one file never apply a migration twice).
common::Result<bool> apply(sqlite::Connection& connection, const Migration& migration) {
  std::string version = migration_version(migration.name);
  return sqlite::with_transaction(connection, [&](sqlite::Connection& c) -> common::Result<bool> {
    NEMLO_TRY_ASSIGN(auto recorded,
                     c.query_optional(
                         fmt::format("SELECT 1 FROM {} WHERE version = ?", kMigrationsTable),
                         [](const sqlite::Row& row) { return row.int64(0); }, version));
    if (recorded) return false;
    NEMLO_TRY(c.execute(migration.up));
    NEMLO_TRY(c.run(fmt::format("INSERT INTO {} (version) VALUES (?)", kMigrationsTable), version));
    return true;
  });
}

}  // namespace

std::string migration_version(std::string_view name) {
  std::string version;
  for (char c : name.substr(0, name.find('_'))) {
    if (c != '-') version += c;
  }
  return version;
}

common::Result<std::vector<std::string>> applied_versions(sqlite::Connection& connection) {
  if (common::Status created = create_bookkeeping_table(connection); !created.ok()) {
    return runner_error("creating the bookkeeping table", created.error());
  }
  auto versions = connection.query_all(fmt::format("SELECT version FROM {}", kMigrationsTable),
                                       [](const sqlite::Row& row) { return row.text(0); });
  if (!versions.ok()) return runner_error("reading applied versions", versions.error());
  return versions;
}

common::Result<std::size_t> run_pending_migrations(sqlite::Connection& connection) {
  return run_pending_migrations(connection, embedded_migrations());
}

common::Result<std::size_t> run_pending_migrations(sqlite::Connection& connection,
                                                   std::span<const Migration> migrations) {
  NEMLO_TRY_ASSIGN(std::vector<std::string> recorded, applied_versions(connection));
  std::set<std::string> applied(recorded.begin(), recorded.end());
  std::vector<const Migration*> pending;
  for (const Migration& migration : migrations) {
    if (!applied.count(migration_version(migration.name))) pending.push_back(&migration);
  }
  std::stable_sort(pending.begin(), pending.end(), [](const Migration* a, const Migration* b) {
    return migration_version(a->name) < migration_version(b->name);
  });
  std::size_t ran = 0;
  for (const Migration* migration : pending) {
    common::Result<bool> applied_one = apply(connection, *migration);
    if (!applied_one.ok()) return migration_error(migration->name, applied_one.error());
    if (*applied_one) ++ran;
  }
  return ran;
}

}  // namespace zari::schema

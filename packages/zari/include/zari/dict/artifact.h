// Keeping dictionary.db in a known state: the schema at start-up, the provisioned test, the
// full-text trigger repair, and the schema helpers that an artifact install also uses.
//
// The attached schema `dict` is in one of these states: empty (no table), grace (the tables of
// schema version 3, empty, marked by user_version 0 and application_id 3), provisioned
// (user_version 3) or other (anything else), which ensure_schema wipes and replaces by grace.
//
// Thread-safety: the functions run on the caller's thread; those taking the pool hold one pooled
// connection for their whole duration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "sqlite/connection.h"
#include "sqlite/pool.h"

namespace zari::dict::artifact {

inline constexpr const char* kLogTarget = "zari::dict::artifact";

// Rows that the maintenance queries read.
struct SchemaObject {
  std::string name;
  std::string sql;
};
struct UserVersionRow {
  std::int32_t user_version = 0;
};
struct DatabaseListRow {
  std::string name;
  std::string file;
};
struct TextRow {
  std::string value;
};
struct ApplicationIdRow {
  std::int32_t application_id = 0;
};
struct CountRow {
  std::int64_t count = 0;
};

// Leaves `dict` provisioned and untouched, or at the grace schema; a file in any other state is
// logged, wiped and laid out again. The check and the lay-out are one transaction.
common::Status ensure_schema(const sqlite::DbPool& pool);

// True exactly when `dict` is at schema version 3.
common::Result<bool> is_provisioned(const sqlite::DbPool& pool);

// Re-creates the full-text triggers of `dict` when their number is wrong and then rebuilds the
// four full-text indexes, in one transaction.
common::Status repair_fts_triggers(const sqlite::DbPool& pool);

// The file path of the attached `dict` database; fails for an in-memory attachment.
common::Result<std::string> dictionary_path(const sqlite::DbPool& pool);

// Drops every trigger, virtual table and table of `schema` (user_version and application_id stay).
common::Status wipe_schema(sqlite::Connection& connection, std::string_view schema);

// The built-in script with each created object and the version pragma qualified by `schema`.
std::string qualified_schema_sql(std::string_view schema);

// Where the object name of a CREATE TABLE / VIRTUAL TABLE / INDEX / TRIGGER or PRAGMA line starts.
std::optional<std::size_t> schema_object_start(std::string_view line);

// Re-creates the script's triggers in `schema` when their count differs; true when it did.
common::Result<bool> ensure_fts_triggers(sqlite::Connection& connection, std::string_view schema);

// Rebuilds the four full-text indexes; `prefix` is "dict." or "" (dictionary.db as main).
common::Status rebuild_fts(sqlite::Connection& connection, std::string_view prefix);

}  // namespace zari::dict::artifact

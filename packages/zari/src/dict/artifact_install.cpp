// The artifact install: the downloaded plain SQLite file copied into the encrypted dictionary.db.
//
// The downloaded file is outside data, so nothing of its schema is executed or trusted: it is
// attached read-only with trusted_schema off and the connection in defensive mode; our own script
// lays out the schema; each of the six content tables must exist in the file as a plain table with
// exactly our columns in our order, and its rows are copied by explicit column lists. The whole
// replacement is one write transaction, so readers and a crash see the old dictionary or the new
// one, never a mixture; afterwards the WAL is checkpointed and truncated.
#include <fmt/format.h>

#include <vector>

#include "common/log.h"
#include "sqlite/native.h"
#include "zari/dict/artifact.h"
#include "zari/dict/schema.h"

namespace zari::dict::artifact {
namespace {

constexpr const char* kSource = "src";
std::function<void()> g_committed_hook;
// Long enough for the other process's short entry transactions and its lease bookkeeping.
constexpr int kInstallBusyTimeoutMs = 30000;
constexpr const char* kContentTables[] = {"entries",  "entry_blobs",         "inflection_texts",
                                          "readings", "inflection_readings", "languages"};

struct Column {
  std::string name;
  std::int64_t hidden = 0;
};

std::string quoted(std::string_view name) {
  std::string text = "\"";
  for (char c : name) {
    if (c == '"') text += '"';
    text += c;
  }
  return text + "\"";
}

std::string joined_names(const std::vector<Column>& columns, bool quote) {
  std::string text;
  for (const Column& column : columns) {
    if (!text.empty()) text += ", ";
    text += quote ? quoted(column.name) : column.name;
    // pragma_table_xinfo: 1 a virtual table's hidden column, 2 and 3 generated columns.
    if (!quote && column.hidden == 1) text += " hidden";
    if (!quote && column.hidden > 1) text += " generated";
  }
  return text;
}

common::Result<std::vector<Column>> columns_of(sqlite::Connection& connection,
                                               std::string_view table, std::string_view schema) {
  return connection.query_all(
      "SELECT name, hidden FROM pragma_table_xinfo(?1, ?2) ORDER BY cid",
      [](const sqlite::Row& row) {
        return Column{row.text(0), row.int64(1)};
      },
      table, schema);
}

bool starts_with_create_table(std::string_view sql) {
  constexpr std::string_view kPrefix = "create table";
  if (sql.size() < kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    char c = sql[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

// The file's table must be a plain table with our columns, in our order; returns them.
common::Result<std::vector<Column>> checked_columns(sqlite::Connection& connection,
                                                    std::string_view table) {
  NEMLO_TRY_ASSIGN(auto object,
                   connection.query_optional(
                       "SELECT type, sql FROM src.sqlite_master WHERE name = ?1 COLLATE NOCASE",
                       [](const sqlite::Row& row) {
                         return SchemaObject{row.text(0), row.text(1)};
                       },
                       table));
  if (!object) return common::Error(fmt::format("artifact lacks the table {}", table));
  if (object->name != "table") {
    return common::Error(fmt::format("artifact's {} is a {}, not a table", table, object->name));
  }
  if (!starts_with_create_table(object->sql)) {
    return common::Error(fmt::format("artifact's {} is not a plain table", table));
  }
  NEMLO_TRY_ASSIGN(std::vector<Column> ours, columns_of(connection, table, "main"));
  NEMLO_TRY_ASSIGN(std::vector<Column> theirs, columns_of(connection, table, kSource));
  bool same = ours.size() == theirs.size();
  for (std::size_t i = 0; same && i < ours.size(); ++i) {
    same = theirs[i].hidden == 0 && ours[i].name == theirs[i].name;
  }
  if (!same) {
    return common::Error(
        fmt::format("artifact table {} has the columns ({}); this build expects ({})", table,
                    joined_names(theirs, false), joined_names(ours, false)));
  }
  return ours;
}

common::Status check_foreign_keys(sqlite::Connection& connection) {
  NEMLO_TRY_ASSIGN(auto broken,
                   connection.query_optional("PRAGMA main.foreign_key_check",
                                             [](const sqlite::Row& row) { return row.text(0); }));
  if (!broken) return common::ok();
  return common::Error(fmt::format("artifact rows of {} refer to rows that do not exist", *broken));
}

// Steps inside the install transaction.
common::Status replace_content(sqlite::Connection& connection, const InstallGuard& guard) {
  if (guard) NEMLO_TRY(guard());
  NEMLO_TRY(wipe_schema(connection, "main"));
  NEMLO_TRY(connection.execute(schema::script()));
  NEMLO_TRY_ASSIGN(
      auto triggers,
      connection.query_all("SELECT name, sql FROM main.sqlite_master WHERE type = 'trigger'",
                           [](const sqlite::Row& row) {
                             return SchemaObject{row.text(0), row.text(1)};
                           }));
  for (const SchemaObject& trigger : triggers) {
    NEMLO_TRY(connection.execute(fmt::format("DROP TRIGGER main.{}", quoted(trigger.name))));
  }
  for (const char* table : kContentTables) {
    NEMLO_TRY_ASSIGN(std::vector<Column> columns, checked_columns(connection, table));
    std::string list = joined_names(columns, true);
    NEMLO_TRY(connection.execute(
        fmt::format("INSERT INTO main.{0} ({1}) SELECT {1} FROM src.{0}", quoted(table), list)));
  }
  for (const SchemaObject& trigger : triggers) NEMLO_TRY(connection.execute(trigger.sql));
  NEMLO_TRY(rebuild_fts(connection, ""));
  return check_foreign_keys(connection);
}

common::Status harden(sqlite::Connection& connection) {
  sqlite3* db = connection.handle();
  int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  if (rc != SQLITE_OK) return sqlite::db_error(db, rc, "setting defensive mode");
  rc = sqlite3_busy_timeout(db, kInstallBusyTimeoutMs);
  if (rc != SQLITE_OK) return sqlite::db_error(db, rc, "setting the busy timeout");
  NEMLO_TRY(connection.execute("PRAGMA trusted_schema = OFF"));
  // NORMAL, not OFF: in WAL mode it costs only the checkpoint's syncs and keeps the file sound
  // through a power loss.
  NEMLO_TRY(connection.execute("PRAGMA synchronous = NORMAL"));
  // Every page read back from the file is decrypted and verified again, and every page the cache
  // spills is encrypted: a 32 MiB cache (a fixed size, whatever the artifact's) holds the entries'
  // unique index while its random inserts go on, so each page is encrypted once, and keeps the
  // rebuild's working set.
  NEMLO_TRY(connection.execute("PRAGMA cache_size = -32768"));
  return connection.execute("PRAGMA foreign_keys = OFF");
}

void checkpoint_wal(sqlite::Connection& connection) {
  auto busy = connection.query_one("PRAGMA main.wal_checkpoint(TRUNCATE)",
                                   [](const sqlite::Row& row) { return row.int64(0); });
  if (!busy.ok()) {
    common::log::warn(kLogTarget, "dictionary wal checkpoint: {}", busy.error().message());
  } else if (*busy != 0) {
    common::log::warn(kLogTarget, "dictionary wal checkpoint incomplete: readers still open");
  }
}

}  // namespace

void set_install_committed_hook_for_tests(std::function<void()> hook) {
  g_committed_hook = std::move(hook);
}

common::Status install_artifact(const std::string& dictionary_path,
                                const std::string& artifact_path, const InstallGuard& guard) {
  NEMLO_TRY_ASSIGN(sqlite::Connection connection,
                   sqlite::native::establish_encrypted(dictionary_path));
  NEMLO_TRY(harden(connection));
  NEMLO_TRY(sqlite::native::attach_plain_read_only(connection, artifact_path, kSource));
  NEMLO_TRY_ASSIGN(std::int32_t version,
                   connection.query_one("PRAGMA src.user_version",
                                        [](const sqlite::Row& row) { return row.int32(0); }));
  NEMLO_TRY(check_artifact_schema(version));
  NEMLO_TRY(sqlite::with_transaction(
      connection, [&](sqlite::Connection& c) { return replace_content(c, guard); }));
  NEMLO_TRY(connection.execute("DETACH DATABASE src"));
  if (g_committed_hook) g_committed_hook();
  checkpoint_wal(connection);
  return common::ok();
}

}  // namespace zari::dict::artifact

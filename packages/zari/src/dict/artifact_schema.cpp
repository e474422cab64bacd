// The schema side of zari::dict::artifact: start-up check and lay-out, wipe, script qualification,
// trigger repair, full-text rebuild and the attached file's path.
//
// Invariants: ensure_schema reads to decide and lays out inside one write transaction that
// decides again, so a crash or a second process can never leave a half-built schema that reads as
// installed, and a file that needs nothing is never write-locked; names read from a
// file's catalogue enter SQL only as quoted identifiers, since a foreign file chooses them.
#include <fmt/format.h>

#include <vector>

#include "common/log.h"
#include "zari/dict/artifact.h"
#include "zari/dict/schema.h"

namespace zari::dict::artifact {

namespace {

// The name under which a pooled connection sees the dictionary file attached. user_version,
// needs_lay_out and lay_out_if_needed also spell it out inside their SQL text, so a change here
// must be made there too.
constexpr const char* kDict = "dict";

// Doubles each double quote inside the name, so a"b becomes "a""b" and stays one identifier
// whatever characters it holds.
std::string quote_identifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// Folds only A to Z and passes other bytes through, so the result does not depend on the locale.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the text is folded, so the prefix must be given in lower case; a capital letter in it could
// never match.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// For a line of blanks only this is the line's full length, which is still a valid start for
// substr and gives an empty rest.
std::size_t leading_blanks(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  return i;
}

std::string_view trimmed(std::string_view text) {
  text.remove_prefix(leading_blanks(text));
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The script's lines: split at line feeds, a carriage return before a line feed dropped, no empty
// line after the final line feed.
std::vector<std::string_view> script_lines(std::string_view script) {
  // The lines are views into the script's own characters, so the caller must keep that text alive
  // and unchanged while it uses them.
  std::vector<std::string_view> lines;
  while (!script.empty()) {
    std::size_t end = script.find('\n');
    std::string_view line = script.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    // Steps past the line feed as well: "a\r\nb\n" gives "a" and "b", and the script is then
    // empty, which ends the loop without a last empty line.
    script.remove_prefix(end + 1);
  }
  return lines;
}

common::Result<std::int64_t> count_row(const sqlite::Row& row) {
  return row.int64(0);
}
common::Result<std::string> text_row(const sqlite::Row& row) {
  return row.text(0);
}

common::Result<std::int32_t> user_version(sqlite::Connection& connection) {
  return connection.query_one("PRAGMA dict.user_version",
                              [](const sqlite::Row& row) { return row.int32(0); });
}

// Reads the whole list before it returns, so the callers can drop the named objects without a
// query still open on the catalogue they change.
common::Result<std::vector<std::string>> names(sqlite::Connection& connection,
                                               const std::string& sql) {
  return connection.query_all(sql, text_row);
}

// The kind goes into the SQL as it is and must be a keyword such as TRIGGER or TABLE. The first
// failure ends the loop with the earlier drops done, so the callers run this inside a transaction.
common::Status drop_each(sqlite::Connection& connection, std::string_view kind,
                         std::string_view schema, const std::vector<std::string>& object_names) {
  for (const std::string& name : object_names) {
    NEMLO_TRY(connection.execute(
        fmt::format("DROP {} {}.{}", kind, quote_identifier(schema), quote_identifier(name))));
  }
  return common::ok();
}

// The CREATE TRIGGER statements of the script qualified for `schema`, in script order.
std::vector<std::string> trigger_statements(std::string_view schema) {
  std::string qualified = qualified_schema_sql(schema);
  std::vector<std::string> statements;
  // Holds the statement being collected, and is empty between triggers, so lines outside a trigger
  // are passed over.
  std::optional<std::string> open;
  for (std::string_view line : script_lines(qualified)) {
    std::string_view rest = line.substr(leading_blanks(line));
    if (starts_with_ignoring_case(rest, "create trigger ")) open = std::string();
    if (!open) continue;
    *open += line;
    *open += '\n';
    // A statement ends only at a line that holds nothing but "end;" in any case, blanks aside. The
    // semicolons of the statements in the trigger's body therefore do not cut it short, and the
    // script must keep that closing line to itself.
    std::string_view content = trimmed(line);
    if (content.size() == 4 && starts_with_ignoring_case(content, "end;")) {
      statements.push_back(std::move(*open));
      open.reset();
    }
  }
  return statements;
}

// Whether the attached file must be laid out (or wiped and laid out); reads only.
common::Result<bool> needs_lay_out(sqlite::Connection& connection) {
  NEMLO_TRY_ASSIGN(
      std::int64_t tables,
      connection.query_one("SELECT count(*) AS count FROM dict.sqlite_master WHERE type = 'table'",
                           count_row));
  // A file without tables is new or was never laid out, so its version and application id need not
  // be read.
  if (tables == 0) return true;
  NEMLO_TRY_ASSIGN(std::int32_t version, user_version(connection));
  if (version == schema::kSchemaVersion) return false;
  // Version 0 is also what SQLite reports for a file that never had one set, so the application id
  // has to tell the grace schema apart from a foreign or half-known file. Any other mix of version
  // and id means a wipe and a new lay-out.
  NEMLO_TRY_ASSIGN(std::int32_t application_id,
                   connection.query_one("PRAGMA dict.application_id",
                                        [](const sqlite::Row& row) { return row.int32(0); }));
  return !(version == 0 && application_id == schema::kGraceApplicationId);
}

// Inside the write transaction: checks again (another process may have laid the file out
// meanwhile), then wipes what is there and lays the grace schema out.
common::Status lay_out_if_needed(sqlite::Connection& connection) {
  NEMLO_TRY_ASSIGN(bool needed, needs_lay_out(connection));
  if (!needed) return common::ok();
  NEMLO_TRY_ASSIGN(
      std::int64_t tables,
      connection.query_one("SELECT count(*) AS count FROM dict.sqlite_master WHERE type = 'table'",
                           count_row));
  // Tables present at this point belong to a schema that needs_lay_out did not accept, so they are
  // wiped before the script creates its own.
  if (tables > 0) {
    NEMLO_TRY_ASSIGN(std::int32_t version, user_version(connection));
    common::log::info(kLogTarget,
                      "dictionary file at schema version {} (this binary: {}); resetting to the "
                      "grace schema",
                      version, schema::kSchemaVersion);
    NEMLO_TRY(wipe_schema(connection, kDict));
  }
  NEMLO_TRY(connection.execute(qualified_schema_sql(kDict)));
  NEMLO_TRY(connection.execute("PRAGMA dict.user_version = 0"));
  return connection.execute(
      fmt::format("PRAGMA dict.application_id = {}", schema::kGraceApplicationId));
}

}  // namespace

// Returns the offset at which the object's name starts: "  CREATE TABLE entries (" gives 2 + 13 =
// 15. The name must follow on the same line with single blanks between the keywords. A new kind of
// statement in the script needs its prefix in this list, or qualified_schema_sql copies it without
// a schema name.
std::optional<std::size_t> schema_object_start(std::string_view line) {
  static constexpr std::string_view kPrefixes[] = {"create table ", "create virtual table ",
                                                   "create index ", "create trigger ", "pragma "};
  std::size_t skip = leading_blanks(line);
  std::string_view rest = line.substr(skip);
  for (std::string_view prefix : kPrefixes) {
    if (starts_with_ignoring_case(rest, prefix)) return skip + prefix.size();
  }
  return std::nullopt;
}

// Turns "CREATE TABLE entries (" into "CREATE TABLE dict.entries (" for the schema dict. The name
// is inserted without quotes and so must be a plain identifier. Only the object's own name is
// qualified: SQLite takes the table after an index's ON, and the tables changed in a trigger's
// body, without a schema name.
std::string qualified_schema_sql(std::string_view schema_name) {
  std::string out;
  bool first = true;
  for (std::string_view line : script_lines(schema::script())) {
    if (!first) out += '\n';
    first = false;
    if (std::optional<std::size_t> start = schema_object_start(line)) {
      out += line.substr(0, *start);
      out += schema_name;
      out += '.';
      out += line.substr(*start);
    } else {
      out += line;
    }
  }
  return out;
}

// The order matters. Triggers go first, so none is left to fire or to refer to a dropped table.
// Virtual tables go next, because dropping one also removes the shadow tables that store its data.
// Indexes need no step, since they go with their tables.
common::Status wipe_schema(sqlite::Connection& connection, std::string_view schema_name) {
  std::string catalogue =
      fmt::format("SELECT name AS value FROM {}.sqlite_master", quote_identifier(schema_name));
  NEMLO_TRY_ASSIGN(auto triggers, names(connection, catalogue + " WHERE type = 'trigger'"));
  NEMLO_TRY(drop_each(connection, "TRIGGER", schema_name, triggers));
  NEMLO_TRY_ASSIGN(
      auto virtual_tables,
      names(connection, catalogue + "\nWHERE type = 'table' AND sql LIKE 'CREATE VIRTUAL TABLE%'"));
  NEMLO_TRY(drop_each(connection, "TABLE", schema_name, virtual_tables));
  // This list is read only after the virtual tables are gone, so it no longer names their shadow
  // tables. Names starting with sqlite_ are left out because SQLite refuses to drop internal
  // tables such as sqlite_sequence.
  NEMLO_TRY_ASSIGN(
      auto tables,
      names(connection, catalogue + "\nWHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
  return drop_each(connection, "TABLE", schema_name, tables);
}

common::Status ensure_schema(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(sqlite::PooledConnection connection, pool->get());
  // The check reads in autocommit mode, so a start while another process holds a long write
  // (an install) does not wait for its lock; only a needed lay-out takes the write lock.
  NEMLO_TRY_ASSIGN(bool needed, needs_lay_out(*connection));
  if (!needed) return common::ok();
  return sqlite::with_transaction(*connection, lay_out_if_needed);
}

// True only for a file at this binary's schema version. A file with the grace schema has its
// tables but version 0, so it does not count as provisioned.
common::Result<bool> is_provisioned(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(sqlite::PooledConnection connection, pool->get());
  NEMLO_TRY_ASSIGN(std::int32_t version, user_version(*connection));
  return version == schema::kSchemaVersion;
}

// Returns true when the triggers were created anew. Rows may then have changed without reaching
// the full-text tables, and the caller has to rebuild those.
common::Result<bool> ensure_fts_triggers(sqlite::Connection& connection,
                                         std::string_view schema_name) {
  std::vector<std::string> statements = trigger_statements(schema_name);
  NEMLO_TRY_ASSIGN(auto existing,
                   names(connection, fmt::format("SELECT name AS value FROM {}.sqlite_master WHERE "
                                                 "type = 'trigger'",
                                                 quote_identifier(schema_name))));
  // The counts decide: with 2 of the script's 3 triggers present, the 2 are dropped first, since
  // creating them again under the same names would fail, and then all 3 are created.
  if (existing.size() == statements.size()) return false;
  NEMLO_TRY(drop_each(connection, "TRIGGER", schema_name, existing));
  for (const std::string& statement : statements) NEMLO_TRY(connection.execute(statement));
  return true;
}

// The prefix carries its own dot: "dict." for the attached file, or nothing when the dictionary is
// the main database, as during an install.
common::Status rebuild_fts(sqlite::Connection& connection, std::string_view prefix) {
  static constexpr std::string_view kTables[] = {"entries_fts", "inflections_fts", "readings_fts",
                                                 "inflection_readings_fts"};
  for (std::string_view table : kTables) {
    // An insert into the column named after the table itself is how FTS takes commands; 'rebuild'
    // discards the index and builds it again from the content.
    NEMLO_TRY(connection.execute(
        fmt::format("INSERT INTO {}{}({}) VALUES('rebuild')", prefix, table, table)));
  }
  return common::ok();
}

common::Status repair_fts_triggers(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(sqlite::PooledConnection connection, pool->get());
  // Triggers and rebuild must share this transaction. Were the triggers committed alone and the
  // rebuild then failed, the next call would find the right count, return early and leave the
  // index stale.
  return sqlite::with_transaction(*connection, [](sqlite::Connection& c) -> common::Status {
    NEMLO_TRY_ASSIGN(bool recreated, ensure_fts_triggers(c, kDict));
    if (!recreated) return common::ok();
    common::log::info(kLogTarget,
                      "dictionary FTS triggers were missing; rebuilding the FTS surfaces");
    return rebuild_fts(c, "dict.");
  });
}

common::Result<std::string> dictionary_path(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(sqlite::PooledConnection connection, pool->get());
  NEMLO_TRY_ASSIGN(auto rows,
                   connection->query_all("SELECT name, file FROM pragma_database_list",
                                         [](const sqlite::Row& row) {
                                           return DatabaseListRow{row.text(0), row.text(1)};
                                         }));
  for (const DatabaseListRow& row : rows) {
    // SQLite lists an in-memory or temporary database with an empty file name, so such an
    // attachment ends in the error below and not in an empty path.
    if (row.name == kDict && !row.file.empty()) return row.file;
  }
  return common::Error("dictionary database has no file path (in-memory attachment)");
}

}  // namespace zari::dict::artifact

// The statements on `settings`: every key and value bound.
#include "zari/queries/settings.h"

#include "queries/sql.h"

namespace zari::queries::settings {

// Stores text values under text keys, at most one per key. A key without a row reads as an empty
// optional rather than an error, and remove() succeeds for such a key too.
common::Result<std::optional<std::string>> get(sqlite::Connection& connection,
                                               std::string_view key) {
  return connection.query_optional(
      "SELECT `value` FROM `settings` WHERE `key` = ? LIMIT ?",
      [](const sqlite::Row& row) { return sql::required_text(row, 0); }, key, std::int64_t{1});
}

// The value is bound twice, once for the insert and once for the update that replaces an existing
// key's value.
common::Status set(sqlite::Connection& connection, std::string_view key, std::string_view value) {
  NEMLO_TRY(connection.run(
      "INSERT INTO `settings` (`key`, `value`) VALUES (?, ?) ON CONFLICT (`key`) DO UPDATE SET "
      "`value` = ?",
      key, value, value));
  return common::ok();
}

common::Status remove(sqlite::Connection& connection, std::string_view key) {
  NEMLO_TRY(connection.run("DELETE FROM `settings` WHERE `key` = ?", key));
  return common::ok();
}

}  // namespace zari::queries::settings

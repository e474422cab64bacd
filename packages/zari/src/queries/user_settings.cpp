// The statements on `user_settings`.
//
// Invariants: every value is bound, the pending mark as 0 or 1; U5 matches on kind and the pushed
// `updated_at` text, so a row changed during its push stays pending.
#include "zari/queries/user_settings.h"

#include <string>

#include "queries/sql.h"

namespace zari::queries::user_settings {
namespace {

// Settings are stored one row per `kind`, with a mark for changes still to be pushed. upsert
// writes a row together with its mark, list_pending returns the marked rows, and
// clear_pending_rows takes the rows that were pushed and removes their marks. The reading queries
// share this column list, and read_user_setting reads by index, so a change in the order here
// needs the same change there.
constexpr const char* kSelect =
    "SELECT `kind`, `value`, `updated_at`, `pending` FROM `user_settings`";

// `rest` has to begin with a space, because it is joined directly to the table name.
std::string select(std::string_view rest) {
  return std::string(kSelect) + std::string(rest);
}

}  // namespace

common::Result<UserSetting> read_user_setting(const sqlite::Row& row) {
  UserSetting setting;
  NEMLO_TRY_ASSIGN(setting.kind, sql::required_text(row, 0));
  NEMLO_TRY_ASSIGN(setting.value, sql::required_text(row, 1));
  NEMLO_TRY_ASSIGN(setting.updated_at, sql::required_time(row, 2));
  NEMLO_TRY_ASSIGN(std::int64_t pending, sql::required_int64(row, 3));
  setting.pending = pending != 0;
  return setting;
}

common::Result<std::vector<UserSetting>> list_all(sqlite::Connection& connection) {
  return connection.query_all(select(" ORDER BY `kind`"), read_user_setting);
}

common::Result<std::vector<UserSetting>> list_pending(sqlite::Connection& connection) {
  return connection.query_all(select(" WHERE `pending` = ?"), read_user_setting, true);
}

common::Result<std::optional<UserSetting>> by_kind(sqlite::Connection& connection,
                                                   std::string_view kind) {
  return connection.query_optional(select(" WHERE `kind` = ? LIMIT ?"), read_user_setting, kind,
                                   std::int64_t{1});
}

// The three changeable values are bound twice, first for the insert and then for the update. An
// existing row takes over the given mark as well, so an upsert can set `pending` or clear it.
common::Status upsert(sqlite::Connection& connection, const UserSetting& row) {
  NEMLO_TRY(connection.run(
      "INSERT INTO `user_settings` (`kind`, `value`, `updated_at`, `pending`) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (`kind`) DO UPDATE SET `value` = ?, `updated_at` = ?, `pending` = ?",
      row.kind, row.value, row.updated_at, row.pending, row.value, row.updated_at, row.pending));
  return common::ok();
}

// For example, a row pushed with the time 10:00 and edited at 10:01 no longer matches 10:00 and
// keeps its mark. Matching no row still counts as success.
common::Status clear_pending(sqlite::Connection& connection, std::string_view kind,
                             common::Time pushed_updated_at) {
  NEMLO_TRY(connection.run(
      "UPDATE `user_settings` SET `pending` = ? WHERE `kind` = ? AND `updated_at` = ?", false, kind,
      pushed_updated_at));
  return common::ok();
}

common::Status clear_pending_rows(sqlite::Connection& connection,
                                  const std::vector<UserSetting>& pushed) {
  for (const UserSetting& row : pushed) {
    // Each row is a statement of its own and no transaction is opened here: on a failure the
    // earlier rows stay cleared and the later ones stay pending.
    NEMLO_TRY(clear_pending(connection, row.kind, row.updated_at));
  }
  return common::ok();
}

}  // namespace zari::queries::user_settings

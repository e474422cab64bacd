// Data-version reads.
//
// The schema name is written into the pragma as a double-quoted identifier (inner quotes doubled),
// so whatever text a caller passes names a schema and never adds SQL.
#include "sqlite/data_version.h"

#include <fmt/format.h>

#include <string>

namespace sqlite {
namespace {

std::string quoted_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

common::Result<std::int64_t> read_version(Connection& connection, const std::string& sql) {
  NEMLO_TRY_ASSIGN(DataVersionRow row, connection.query_one(sql, read_data_version_row));
  return row.data_version;
}

}  // namespace

common::Result<DataVersionRow> read_data_version_row(const Row& row) {
  constexpr std::string_view kColumn = "data_version";
  for (int column = 0; column < row.column_count(); ++column) {
    if (row.column_name(column) != kColumn) continue;
    if (row.is_null(column)) {
      return common::Error(fmt::format("Unexpected null for non-null column `{}`", kColumn));
    }
    return DataVersionRow{row.int64(column)};
  }
  return common::Error(fmt::format("Column `{}` was not present in query", kColumn));
}

common::Result<std::int64_t> data_version(Connection& connection) {
  return read_version(connection, "PRAGMA data_version");
}

common::Result<std::int64_t> data_version_of(Connection& connection, std::string_view schema) {
  return read_version(connection, fmt::format("PRAGMA {}.data_version", quoted_identifier(schema)));
}

}  // namespace sqlite

// SQLite's data version of a schema: a number that changes when another connection (of this
// process or another) commits a change to that database file. Reads run on the caller's connection.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/error.h"
#include "sqlite/connection.h"

namespace sqlite {

// The row of a data-version statement.
struct DataVersionRow {
  std::int64_t data_version = 0;
};

// Reads the column "data_version" of the current row; fails when it is missing or NULL.
common::Result<DataVersionRow> read_data_version_row(const Row& row);

// The data version of the main schema.
common::Result<std::int64_t> data_version(Connection& connection);
// The data version of the attached schema `schema` (written as a quoted identifier).
common::Result<std::int64_t> data_version_of(Connection& connection, std::string_view schema);

}  // namespace sqlite

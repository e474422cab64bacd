// The statements on the local key-value table `settings` (S1 to S3). Each runs on the connection
// its caller holds. Thread-safety: as the connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "sqlite/connection.h"

namespace zari::queries::settings {

// S1: the value stored under the key, or none.
common::Result<std::optional<std::string>> get(sqlite::Connection& connection,
                                               std::string_view key);
// S2: stores the value, replacing one stored under the key.
common::Status set(sqlite::Connection& connection, std::string_view key, std::string_view value);
// S3: removes the key.
common::Status remove(sqlite::Connection& connection, std::string_view key);

}  // namespace zari::queries::settings

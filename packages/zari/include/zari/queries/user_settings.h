// The statements on the synced table `user_settings` (U1 to U5) and the clearing of pending marks
// after a push. Each runs on the connection its caller holds. Thread-safety: as the connection.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "sqlite/connection.h"
#include "zari/models/user_setting.h"

namespace zari::queries::user_settings {

using models::user_setting::UserSetting;

// The 4 columns in table order, by position.
common::Result<UserSetting> read_user_setting(const sqlite::Row& row);

// U1: every row, by kind.
common::Result<std::vector<UserSetting>> list_all(sqlite::Connection& connection);
// U2: the rows whose local change waits to be pushed.
common::Result<std::vector<UserSetting>> list_pending(sqlite::Connection& connection);
// U3: the row of this kind, or none.
common::Result<std::optional<UserSetting>> by_kind(sqlite::Connection& connection,
                                                   std::string_view kind);
// U4: stores the row, replacing value, time and mark of a stored one.
common::Status upsert(sqlite::Connection& connection, const UserSetting& row);
// U5: clears the mark only while the row still has the `updated_at` that was pushed.
common::Status clear_pending(sqlite::Connection& connection, std::string_view kind,
                             common::Time pushed_updated_at);
// U5 for each pushed row, in order; the first failure ends it.
common::Status clear_pending_rows(sqlite::Connection& connection,
                                  const std::vector<UserSetting>& pushed);

}  // namespace zari::queries::user_settings

// The local key-value settings of this installation (table `settings`): the installation id and
// the trained scheduler parameters of each user. Values are opaque text. Never synced as such.
//
// Every function takes its own pooled connection for its duration; any thread or task may call
// them. Errors are the pool's or the database's, passed on unchanged; nothing is logged here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "sqlite/pool.h"

namespace zari::settings {

inline constexpr std::string_view kInstallIdKey = "install_id";

// The value stored under the key, or none.
common::Result<std::optional<std::string>> get(const sqlite::DbPool& pool, std::string_view key);
// Stores the value under the key, replacing any earlier value.
common::Status set(const sqlite::DbPool& pool, std::string_view key, std::string_view value);
// Removes the key; a key that is not there is no error.
common::Status remove(const sqlite::DbPool& pool, std::string_view key);

// The installation id: a version 4 UUID made and stored on first use, then always the stored text.
// Callers that race on the first use (threads or processes) all receive the one id stored.
common::Result<std::string> install_id(const sqlite::DbPool& pool);

}  // namespace zari::settings

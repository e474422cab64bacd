// Registering this installation with the backend: its id (made on first use and kept for the life
// of user.db), the platform and the application's version, with the account's token when signed in.
//
// Blocks on one backend call; any thread may call it, several at once.
#pragma once

#include <string_view>

#include "common/error.h"
#include "sqlite/pool.h"

namespace zari::install {

// Sends {"install": {"id", "os", "platform": "desktop", "version"}} and discards the answer. Fails
// on a database error, a stored id that is not a UUID, or the backend's or transport's error.
// (`register` is a reserved word here, hence the longer name.)
common::Status register_install(const sqlite::DbPool& pool, std::string_view version);

}  // namespace zari::install

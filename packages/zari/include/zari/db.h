// Opening the process's database: the pool over user.db with dictionary.db attached as `dict`,
// user.db brought to its newest schema and the dictionary schema in place.
//
// Called once per process at start-up (4 connections for the window, 1 for the headless modes);
// the returned handle is then shared by every task. Thread-safety: as sqlite::Pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/error.h"
#include "sqlite/native.h"
#include "sqlite/pool.h"

namespace zari::db {

using DbPool = sqlite::DbPool;

inline constexpr const char* kUserDbFile = "user.db";
inline constexpr const char* kDictionaryDbFile = "dictionary.db";
// The schema of user.db on every pooled connection. Writes to user.db alone lock it alone
// (sqlite::Transaction::begin_on), so that a dictionary install in another process, which holds
// the write lock of `dict` for minutes, does not fail them.
inline constexpr const char* kUserSchema = "main";

// Pool timings and the passphrase source; the defaults are the program's (tests shorten them).
struct InitOptions {
  sqlite::PoolSettings pool;
  sqlite::native::KeySource key_source;  // empty: the built-in key
};

// Opens the pool, runs the pending migrations on one connection, gives it back, then makes sure
// the dictionary schema is in place. Fails when any step does; the pool is then not handed out.
common::Result<DbPool> init(const std::string& user_db, const std::string& dictionary_db,
                            std::uint32_t size, const InitOptions& options = {});

// init() on "user.db" and "dictionary.db" in `data_dir` (which must exist). Path bytes are kept
// as they are, so a name that is not UTF-8 still opens the file it names.
common::Result<DbPool> init_device(const std::filesystem::path& data_dir, std::uint32_t size,
                                   const InitOptions& options = {});

}  // namespace zari::db

// The encrypted connections of the program: the pool over user.db with dictionary.db attached as
// `dict`, single keyed connections, and attaching a further file.
//
// Every connection made here goes through the encrypting VFS (sqlite/cipher_vfs.h). The set-up of a
// pooled connection keys user.db, attaches dictionary.db with the same key, sets a busy timeout of
// 3000 ms, WAL journals on both schemas and foreign keys on, and then checks that both schemas are
// really encrypted. The passphrase is the built-in key unless a test or tool supplies its own.
//
// Thread-safety: the functions may be called from any thread; a Connection is used by one thread
// at a time. Nothing here logs, except the pool's background worker when an opening fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/bytes.h"
#include "common/error.h"
#include "sqlite/connection.h"
#include "sqlite/pool.h"

namespace sqlite::native {

// The schema name under which dictionary.db is attached.
inline constexpr const char* kDictionarySchema = "dict";
inline constexpr int kBusyTimeoutMs = 3000;

// Where a passphrase comes from; called anew each time one is needed. Empty means the built-in key.
using KeySource = std::function<common::SecretText()>;

// The set-up of every new pooled connection.
struct ConnectionOptions {
  std::string dictionary_url;  // the path of dictionary.db
  KeySource key_source;        // empty: the built-in key

  // Keys the connection, attaches dictionary.db as `dict` and applies the settings above; the
  // first failing step ends it with that step's error.
  common::Status on_acquire(Connection& connection) const;
  common::Status on_release(Connection&) const { return common::ok(); }
  // "ConnectionOptions { dictionary_url: \"...\" }"
  std::string debug() const;
};

// Opens the pool over `user_db_path` with at most `max_size` (at least 1) connections and waits
// for its first connection. The settings are fixed for the program; tests may shorten them.
// The connections are opened without SQLite's own mutex: a handed-out connection must stay with
// one thread at a time.
common::Result<DbPool> create_pool(const std::string& user_db_path,
                                   const std::string& dictionary_db_path, std::uint32_t max_size,
                                   const PoolSettings& settings = {}, KeySource key_source = {});

// One keyed connection to `path` (created when missing), outside any pool, with nothing else set.
common::Result<Connection> establish_encrypted(const std::string& path);
common::Result<Connection> establish_encrypted(const std::string& path,
                                               std::string_view passphrase);

// Attaches `path` under `schema` (a fixed name chosen by the caller): keyed with the built-in key
// when `encrypted`, as a plain SQLite file otherwise.
common::Status attach(Connection& connection, const std::string& path, std::string_view schema,
                      bool encrypted);
// Attaches the plain SQLite file `path` under `schema`, read-only (outside data that is only read).
common::Status attach_plain_read_only(Connection& connection, const std::string& path,
                                      std::string_view schema);
// Attaches `path` keyed with an explicit passphrase (tests and tools).
common::Status attach_with_passphrase(Connection& connection, const std::string& path,
                                      std::string_view schema, std::string_view passphrase);

// Fails unless `schema` of the connection is stored encrypted by the VFS.
common::Status check_encrypted(Connection& connection, std::string_view schema);

}  // namespace sqlite::native

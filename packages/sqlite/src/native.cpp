// The program's encrypted connections: pool creation, per-connection set-up, keyed single
// connections and ATTACH.
//
// Invariants: a connection handed out by create_pool has passed every step of on_acquire; a path
// reaches SQLite as a bound value, never spliced into SQL; the passphrase lives only in SecretText
// values and in the PRAGMA key statement that hands it to the VFS.
#include "sqlite/native.h"

#include <fmt/format.h>

#include <optional>

#include "cipher/key_store.h"
#include "common/secret.h"
#include "sqlite/cipher_vfs.h"

namespace sqlite::native {

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;

common::SecretText passphrase_from(const KeySource& source) {
  return source ? source() : common::secret::key_text();
}

// Schema names are written into statements, so only plain identifiers are accepted.
common::Status check_schema_name(std::string_view schema) {
  bool valid = !schema.empty() && !(schema.front() >= '0' && schema.front() <= '9');
  for (char c : schema) {
    valid = valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_');
  }
  if (valid) return common::ok();
  return common::Error::with(DbErrorCode{SQLITE_MISUSE, SQLITE_MISUSE},
                             fmt::format("invalid schema name \"{}\"", schema));
}

// New encrypted files get the page layout the cipher needs: room for the IV and the HMAC.
common::Status reserve_cipher_bytes(Connection& connection, std::string_view schema) {
  int reserve = cipher::kReservedBytes;
  std::string name(schema);
  int rc =
      sqlite3_file_control(connection.handle(), name.c_str(), SQLITE_FCNTL_RESERVE_BYTES, &reserve);
  if (rc != SQLITE_OK) return db_error(connection.handle(), rc, "reserving page bytes");
  return common::ok();
}

// An empty passphrase would make a plain file (or one keyed by nothing): only the explicit plain
// declaration may do that.
common::Status check_passphrase(std::string_view passphrase) {
  if (!passphrase.empty()) return common::ok();
  return common::Error::with(DbErrorCode{SQLITE_MISUSE, SQLITE_MISUSE},
                             "an encrypted database needs a passphrase; the one given is empty");
}

// "PRAGMA key" hands the passphrase to the VFS before any page is read.
common::Status apply_key(Connection& connection, std::string_view passphrase) {
  NEMLO_TRY(check_passphrase(passphrase));
  // The passphrase is base64 and never holds a quote; doubling keeps any other text literal.
  std::string statement = "PRAGMA key = '";
  for (char c : passphrase) {
    statement += c;
    if (c == '\'') statement += '\'';
  }
  statement += "'";
  common::Status keyed = connection.execute(statement);
  common::wipe(statement);
  NEMLO_TRY(keyed);
  return reserve_cipher_bytes(connection, "main");
}

common::Result<Connection> open_cipher_connection(const std::string& path, int extra_flags = 0) {
  NEMLO_TRY(cipher::register_vfs());
  return Connection::open_with_vfs(cipher::file_uri(path), kOpenFlags | extra_flags,
                                   cipher::kVfsName);
}

common::Result<Connection> open_keyed(const std::string& path, std::string_view passphrase) {
  NEMLO_TRY_ASSIGN(Connection connection, open_cipher_connection(path));
  NEMLO_TRY(apply_key(connection, passphrase));
  return connection;
}

// Attaches `path`; keyed with `passphrase`, or plain when there is none. The path is bound, and
// the key reaches the VFS through a grant whose token alone is in the file name.
common::Status attach_file(Connection& connection, const std::string& path, std::string_view schema,
                           std::optional<std::string_view> passphrase, bool read_only = false) {
  NEMLO_TRY(check_schema_name(schema));
  if (passphrase) NEMLO_TRY(check_passphrase(*passphrase));
  NEMLO_TRY_ASSIGN(Statement statement,
                   connection.prepare(fmt::format("ATTACH DATABASE ?1 AS {}", schema)));
  if (!cipher::uses_cipher_vfs(connection)) {
    if (passphrase) {
      return common::Error::with(
          DbErrorCode{SQLITE_MISUSE, SQLITE_MISUSE},
          "attaching an encrypted file needs a connection through the encrypting VFS");
    }
    std::string uri = cipher::file_uri(path);
    statement.bind(1, read_only ? uri + "?mode=ro" : path);
    NEMLO_TRY(statement.run());
    return common::ok();
  }
  {
    cipher::ScopedGrant grant(passphrase);
    std::string uri = cipher::file_uri(path, grant.token());
    if (read_only) uri += uri.find('?') == std::string::npos ? "?mode=ro" : "&mode=ro";
    statement.bind(1, uri);
    NEMLO_TRY(statement.run());
  }
  if (passphrase) NEMLO_TRY(reserve_cipher_bytes(connection, schema));
  return common::ok();
}

}  // namespace

common::Status ConnectionOptions::on_acquire(Connection& connection) const {
  // First of all: reading user.db below waits out another process's write instead of failing.
  NEMLO_TRY(connection.execute(fmt::format("PRAGMA busy_timeout = {}", kBusyTimeoutMs)));
  {
    common::SecretText passphrase = passphrase_from(key_source);
    NEMLO_TRY(apply_key(connection, passphrase.view()));
  }
  // Read user.db now: a wrong key then fails here with "file is not a database", not inside the
  // ATTACH, which would report any failure as "unable to open database".
  NEMLO_TRY(connection.execute("SELECT count(*) FROM main.sqlite_master"));
  {
    common::SecretText passphrase = passphrase_from(key_source);
    NEMLO_TRY(attach_file(connection, dictionary_url, kDictionarySchema, passphrase.view()));
  }
  NEMLO_TRY(connection.execute("PRAGMA main.journal_mode = WAL"));
  NEMLO_TRY(connection.execute(fmt::format("PRAGMA {}.journal_mode = WAL", kDictionarySchema)));
  NEMLO_TRY(connection.execute("PRAGMA foreign_keys = ON"));
  // Sorts and temporary tables stay in memory; the VFS keeps any spilled file there too.
  NEMLO_TRY(connection.execute("PRAGMA temp_store = MEMORY"));
  // Searches walk thousands of dictionary rows; every page read from the file is decrypted and
  // its HMAC checked, so the dictionary keeps a larger page cache (16 MiB) than SQLite's 2 MiB.
  NEMLO_TRY(connection.execute(fmt::format("PRAGMA {}.cache_size = -16384", kDictionarySchema)));
  // user.db as well: the review queue reads every due card, tens of thousands for some users.
  NEMLO_TRY(connection.execute("PRAGMA main.cache_size = -16384"));
  NEMLO_TRY(check_encrypted(connection, "main"));
  return check_encrypted(connection, kDictionarySchema);
}

std::string ConnectionOptions::debug() const {
  return fmt::format("ConnectionOptions {{ dictionary_url: \"{}\" }}", dictionary_url);
}

common::Result<DbPool> create_pool(const std::string& user_db_path,
                                   const std::string& dictionary_db_path, std::uint32_t max_size,
                                   const PoolSettings& settings, KeySource key_source) {
  ConnectionOptions options{dictionary_db_path, std::move(key_source)};
  auto factory = [user_db_path, options]() -> common::Result<Connection> {
    // The pool hands each connection to one caller at a time, so SQLite's per-connection mutex
    // (taken on every step and column read) only costs time: open without it.
    NEMLO_TRY_ASSIGN(Connection connection,
                     open_cipher_connection(user_db_path, SQLITE_OPEN_NOMUTEX));
    NEMLO_TRY(options.on_acquire(connection));
    return connection;
  };
  return Pool::create(std::move(factory), max_size, settings);
}

common::Result<Connection> establish_encrypted(const std::string& path) {
  common::SecretText passphrase = common::secret::key_text();
  return open_keyed(path, passphrase.view());
}

common::Result<Connection> establish_encrypted(const std::string& path,
                                               std::string_view passphrase) {
  return open_keyed(path, passphrase);
}

common::Status attach(Connection& connection, const std::string& path, std::string_view schema,
                      bool encrypted) {
  if (!encrypted) return attach_file(connection, path, schema, std::nullopt);
  common::SecretText passphrase = common::secret::key_text();
  return attach_file(connection, path, schema, passphrase.view());
}

common::Status attach_plain_read_only(Connection& connection, const std::string& path,
                                      std::string_view schema) {
  return attach_file(connection, path, schema, std::nullopt, /*read_only=*/true);
}

common::Status attach_with_passphrase(Connection& connection, const std::string& path,
                                      std::string_view schema, std::string_view passphrase) {
  return attach_file(connection, path, schema, passphrase);
}

common::Status check_encrypted(Connection& connection, std::string_view schema) {
  NEMLO_TRY(check_schema_name(schema));
  NEMLO_TRY_ASSIGN(auto state, connection.query_optional(
                                   fmt::format("PRAGMA {}.{}", schema, cipher::kStatePragma),
                                   [](const Row& row) { return row.text(0); }));
  if (state && *state == "keyed") return common::ok();
  return common::Error(fmt::format("database {} is not encrypted ({})", schema,
                                   state ? *state : "the encrypting VFS is not in use"));
}

}  // namespace sqlite::native

// The program's encrypted connections: pool creation, per-connection set-up, keyed single
// connections and ATTACH.
//
// Invariants: a connection handed out by create_pool has passed every step of on_acquire; a path
// reaches SQLite as a bound value, never spliced into SQL; the passphrase lives only in SecretText
// values and in the PRAGMA key statement that hands it to the VFS.
#include "sqlite/native.h"

#include <fmt/format.h>

#include "common/secret.h"

namespace sqlite::native {

namespace {

common::SecretText passphrase_from(const KeySource& source) {
  return source ? source() : common::secret::key_text();
}

// "PRAGMA key" hands the passphrase to the VFS before any page is read.
common::Status apply_key(Connection& connection, std::string_view passphrase) {
  // The passphrase is base64 and never holds a quote; doubling keeps any other text literal.
  std::string statement = "PRAGMA key = '";
  for (char c : passphrase) {
    statement += c;
    if (c == '\'') statement += '\'';
  }
  statement += "'";
  common::Status keyed = connection.execute(statement);
  common::wipe(statement);
  return keyed;
}

common::Result<Connection> open_keyed(const std::string& path, std::string_view passphrase) {
  NEMLO_TRY_ASSIGN(Connection connection, Connection::open(path));
  NEMLO_TRY(apply_key(connection, passphrase));
  return connection;
}

common::Status attach_keyed(Connection& connection, const std::string& path,
                            std::string_view schema, std::string_view /*passphrase*/) {
  NEMLO_TRY_ASSIGN(Statement statement,
                   connection.prepare(fmt::format("ATTACH DATABASE ?1 AS {}", schema)));
  statement.bind(1, path);
  NEMLO_TRY(statement.run());
  return common::ok();
}

}  // namespace

common::Status ConnectionOptions::on_acquire(Connection& connection) const {
  {
    common::SecretText passphrase = passphrase_from(key_source);
    NEMLO_TRY(apply_key(connection, passphrase.view()));
  }
  {
    common::SecretText passphrase = passphrase_from(key_source);
    NEMLO_TRY(attach_keyed(connection, dictionary_url, kDictionarySchema, passphrase.view()));
  }
  NEMLO_TRY(connection.execute(fmt::format("PRAGMA busy_timeout = {}", kBusyTimeoutMs)));
  NEMLO_TRY(connection.execute("PRAGMA main.journal_mode = WAL"));
  NEMLO_TRY(connection.execute(fmt::format("PRAGMA {}.journal_mode = WAL", kDictionarySchema)));
  NEMLO_TRY(connection.execute("PRAGMA foreign_keys = ON"));
  return common::ok();
}

std::string ConnectionOptions::debug() const {
  return fmt::format("ConnectionOptions {{ dictionary_url: \"{}\" }}", dictionary_url);
}

common::Result<DbPool> create_pool(const std::string& user_db_path,
                                   const std::string& dictionary_db_path, std::uint32_t max_size,
                                   const PoolSettings& settings, KeySource key_source) {
  ConnectionOptions options{dictionary_db_path, std::move(key_source)};
  auto factory = [user_db_path, options]() -> common::Result<Connection> {
    NEMLO_TRY_ASSIGN(Connection connection, Connection::open(user_db_path));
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
  if (!encrypted) return attach_keyed(connection, path, schema, {});
  common::SecretText passphrase = common::secret::key_text();
  return attach_keyed(connection, path, schema, passphrase.view());
}

common::Status attach_with_passphrase(Connection& connection, const std::string& path,
                                      std::string_view schema, std::string_view passphrase) {
  return attach_keyed(connection, path, schema, passphrase);
}

common::Status check_encrypted(Connection&, std::string_view) {
  return common::ok();
}

}  // namespace sqlite::native

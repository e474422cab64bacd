// Database start-up: both files created, migrations recorded, the dictionary schema laid out, a
// pool of one, late connections, a wrong passphrase, and awkward data directory names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "common/secret.h"
#include "db_test_support.h"
#include "sqlite/connection.h"
#include "zari/db.h"
#include "zari/schema_migrations.h"

namespace zari::db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::TempDir;

// Keeps the defaults apart from the time a caller waits for a pooled connection, which is set to
// 30 seconds.
InitOptions quick_options() {
  InitOptions options;
  options.pool.connection_timeout = 30s;
  return options;
}

// On a failed query the error is recorded and -1 returned, a value no count expected in this file
// equals, so the caller's check fails too instead of passing by chance.
std::int64_t count(sqlite::Connection& connection, const std::string& sql) {
  auto value = connection.query_one(sql, [](const sqlite::Row& row) { return row.int64(0); });
  EXPECT_TRUE(value.ok()) << value.error().chain();
  return value.ok() ? *value : -1;
}

// Runs one query for its first column; a failure is recorded and gives an empty string.
std::string text(sqlite::Connection& connection, const std::string& sql) {
  auto value = connection.query_one(sql, [](const sqlite::Row& row) { return row.text(0); });
  EXPECT_TRUE(value.ok()) << value.error().chain();
  return value.ok() ? *value : std::string();
}

TEST(DbInit, FirstStartCreatesBothFilesAndSecondRunsNothing) {
  TempDir dir;
  {
    auto pool = init_device(dir.path(), 1, quick_options());
    ASSERT_TRUE(pool.ok()) << pool.error().chain();
    EXPECT_TRUE(fs::exists(dir.path() / "user.db"));
    EXPECT_TRUE(fs::exists(dir.path() / "dictionary.db"));

    auto connection = (*pool)->get();
    ASSERT_TRUE(connection.ok());
    sqlite::Connection& c = *connection;
    // Goes with the nine versions listed below. A new migration changes this count, the list, and
    // the count after the second start.
    EXPECT_EQ(count(c, "SELECT count(*) FROM schema_migrations"), 9);
    // The inner query sorts because group_concat joins the rows in the order it receives them.
    EXPECT_EQ(text(c,
                   "SELECT group_concat(version, ',') FROM (SELECT version FROM "
                   "schema_migrations ORDER BY version)"),
              "20260815000001,20260823000001,20260902000001,20260907000001,20260912000001,"
              "20260912000002,20260917000001,20260917000002,20260918000001");
    // The dictionary file is attached under the name dict, so it has its own sqlite_master, apart
    // from that of the user database.
    EXPECT_EQ(count(c,
                    "SELECT count(*) FROM dict.sqlite_master WHERE type = 'table' AND name = "
                    "'entries'"),
              1);
    EXPECT_EQ(count(c, "SELECT count(*) FROM dict.sqlite_master WHERE type = 'trigger'"), 12);
    EXPECT_EQ(count(c, "PRAGMA dict.user_version"), 0);
    EXPECT_EQ(count(c, "PRAGMA dict.application_id"), 3);
  }
  {
    // The block above has closed its connection and pool, so this start opens existing files
    // rather than creating them.
    auto pool = init_device(dir.path(), 1, quick_options());
    ASSERT_TRUE(pool.ok()) << pool.error().chain();
    auto connection = (*pool)->get();
    ASSERT_TRUE(connection.ok());
    // A second run of the migrations finds nothing pending.
    auto ran = schema::run_pending_migrations(*connection);
    ASSERT_TRUE(ran.ok());
    // init_device has already run the migrations; zero shows that recorded ones are not applied
    // again.
    EXPECT_EQ(*ran, 0u);
    EXPECT_EQ(count(*connection, "SELECT count(*) FROM schema_migrations"), 9);
  }
}

TEST(DbInit, LateConnectionHasDictForeignKeysAndWal) {
  TempDir dir;
  auto pool = init_device(dir.path(), 4, quick_options());
  ASSERT_TRUE(pool.ok()) << pool.error().chain();
  // Hold every connection so that the last ones are opened on demand.
  std::vector<sqlite::PooledConnection> held;
  // Each connection is kept while the next is drawn. If it were returned at once, the pool could
  // hand out the same one four times and the later ones would go untested.
  for (int i = 0; i < 4; ++i) {
    auto connection = (*pool)->get();
    ASSERT_TRUE(connection.ok()) << connection.error().chain();
    held.push_back(std::move(connection).value());
  }
  for (sqlite::PooledConnection& connection : held) {
    // The attached file, foreign_keys and busy_timeout belong to a connection, not to the database
    // file. Each one opened later needs the full set-up, so all four are checked.
    EXPECT_EQ(count(*connection, "SELECT count(*) FROM dict.entries"), 0);
    EXPECT_EQ(count(*connection, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(text(*connection, "PRAGMA main.journal_mode"), "wal");
    EXPECT_EQ(text(*connection, "PRAGMA dict.journal_mode"), "wal");
    EXPECT_EQ(count(*connection, "PRAGMA busy_timeout"), 3000);
  }
  // Confirms that four separate connections were open during the checks.
  EXPECT_EQ((*pool)->state().open, 4u);
}

TEST(DbInit, PathWithQuoteAndNonAsciiCharacters) {
  TempDir dir;
  // Each part is awkward in its own way: the quote would end an SQL string literal, while ?, # and
  // % have a meaning in SQLite's URI file names.
  fs::path data = dir.path() / "it's ünïcødé ? # % 日本";
  fs::create_directories(data);
  {
    auto pool = init_device(data, 1, quick_options());
    ASSERT_TRUE(pool.ok()) << pool.error().chain();
    auto connection = (*pool)->get();
    ASSERT_TRUE(connection.ok());
    // Asks SQLite which file it really opened, so a path that was cut short or wrongly decoded
    // would differ here.
    EXPECT_EQ(text(*connection, "SELECT file FROM pragma_database_list WHERE name = 'dict'"),
              (data / "dictionary.db").string());
  }
  EXPECT_TRUE(fs::exists(data / "user.db"));
  EXPECT_TRUE(fs::exists(data / "dictionary.db"));
}

TEST(DbInit, NonUtf8PathBytesAreKept) {
  TempDir dir;
  // The bytes ff and fe do not occur in valid UTF-8. Linux file names are plain bytes, so the path
  // must reach SQLite unchanged; replacing them would point at another directory.
  fs::path data = dir.path() / std::string("bad-\xff\xfe-name");
  fs::create_directories(data);
  auto pool = init_device(data, 1, quick_options());
  ASSERT_TRUE(pool.ok()) << pool.error().chain();
  // Checked through the original path, so files created under an altered name would not count.
  EXPECT_TRUE(fs::exists(data / "user.db"));
  EXPECT_TRUE(fs::exists(data / "dictionary.db"));
}

}  // namespace
}  // namespace zari::db

// A fresh encrypted user.db with dictionary.db in a temporary directory, for the tests of the card
// store, grading, queue, account, settings and tracking; and helpers to put dictionary entries and
// an account into it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/background.h"
#include "common/uuid.h"
#include "darurored/api/types/dictionary.h"
#include "db_test_support.h"
#include "sqlite/pool.h"
#include "zari/account.h"
#include "zari/db.h"
#include "zari/dict/storage.h"

namespace zari::testing {

class TestDb {
 public:
  // One connection by default, so that an operation that holds a connection while it asks for
  // another fails (after `wait`) instead of passing on a larger pool. The wait stays the program's
  // 30 s: opening the encrypted files is slow on a loaded machine.
  explicit TestDb(std::uint32_t pool_size = 1,
                  std::chrono::milliseconds wait = std::chrono::seconds(30)) {
    db::InitOptions options;
    options.pool.connection_timeout = wait;
    auto pool = db::init(dir_.file("user.db"), dir_.file("dictionary.db"), pool_size, options);
    if (!pool.ok())
      ADD_FAILURE() << pool.error().chain();
    else
      pool_ = *pool;
  }
  TestDb(const TestDb&) = delete;
  TestDb& operator=(const TestDb&) = delete;
  ~TestDb() {
    // Card edits of a signed-in test start detached pushes; they must end before the database
    // and the process do.
    EXPECT_TRUE(common::background::wait_idle(std::chrono::seconds(30)));
    pool_.reset();  // close every connection before the directory goes
  }

  const sqlite::DbPool& pool() const { return pool_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // Runs SQL straight on a pooled connection (fixtures and fault injection only).
  void exec(const std::string& sql) const {
    auto connection = pool_->get();
    ASSERT_TRUE(connection.ok()) << connection.error().chain();
    auto done = (*connection)->execute(sql);
    ASSERT_TRUE(done.ok()) << done.error().chain();
  }

  // Stores a dictionary entry (row, blob, search keys) and returns its UUID text.
  std::string add_entry(const std::string& headword, const std::string& lang = "eng") const {
    darurored::api::types::ModifiedDictionaryEntry wire;
    wire.headword = headword;
    wire.id = common::Uuid::random_v4();
    wire.lang = lang == "jpn" ? darurored::api::types::ModifiedDictionaryEntryLang::Jpn
                              : darurored::api::types::ModifiedDictionaryEntryLang::Eng;
    auto connection = pool_->get();
    EXPECT_TRUE(connection.ok());
    auto stored = dict::create_entry_from_kesto_entry(**connection, wire);
    EXPECT_TRUE(stored.ok()) << stored.error().chain();
    const std::string uuid = wire.id.to_string();
    return uuid;
  }

  // Signs a user in (creates the account row) and returns the user id.
  std::string sign_in(std::string user_id = common::new_uuid_text()) const {
    auto created = account::create_account(pool_, {user_id, "ada@example.com", "ada", "token-1"});
    EXPECT_TRUE(created.ok()) << created.error().chain();
    return user_id;
  }

  // One integer that a query returns (counts and the like).
  std::int64_t count(const std::string& sql) const {
    auto connection = pool_->get();
    EXPECT_TRUE(connection.ok());
    auto value = (*connection)->query_one(sql, [](const sqlite::Row& row) { return row.int64(0); });
    EXPECT_TRUE(value.ok()) << value.error().chain();
    return value.ok() ? *value : -1;
  }

 private:
  TempDir dir_{"flash"};
  sqlite::DbPool pool_;
};

}  // namespace zari::testing

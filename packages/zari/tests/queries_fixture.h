// A fresh encrypted user.db with the dictionary attached, opened through a pool of ONE connection:
// a statement that asked the pool for a second connection while holding the first would fail these
// tests after the pool's wait instead of passing on a larger pool. The wait stays the program's 30 s:
// deriving the keys of new files is slow on a loaded machine and under the sanitizers.
//
// Also a small dictionary: rows written straight into the real dict.entries table, whose triggers
// fill the full-text index as the dictionary store would.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "sqlite/native.h"
#include "zari/db.h"

namespace zari::testing {

inline sqlite::PoolSettings quick_pool_settings() {
  sqlite::PoolSettings settings;
  settings.connection_timeout = std::chrono::seconds(30);
  return settings;
}

class UserDb {
 public:
  explicit UserDb(std::uint32_t pool_size = 1) {
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("nemlo-queries-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    zari::db::InitOptions options;
    options.pool = quick_pool_settings();
    auto pool = zari::db::init(user_db_path(), dictionary_db_path(), pool_size, options);
    if (!pool.ok()) {
      ADD_FAILURE() << pool.error().chain();
      return;
    }
    pool_ = std::move(pool).value();
  }
  UserDb(const UserDb&) = delete;
  UserDb& operator=(const UserDb&) = delete;
  ~UserDb() {
    pool_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  const sqlite::DbPool& pool() const { return pool_; }
  std::string user_db_path() const { return (dir_ / "user.db").string(); }
  std::string dictionary_db_path() const { return (dir_ / "dictionary.db").string(); }

  // The pool's one connection; give it back before asking again.
  sqlite::PooledConnection connection() {
    auto connection = pool_->get();
    if (!connection.ok()) ADD_FAILURE() << connection.error().chain();
    return std::move(connection).value();
  }

  // Adds a dictionary entry with this row id, UUID and headword (and an empty blob).
  void add_entry(std::int64_t id, const std::string& uuid, const std::string& headword,
                 const std::string& lang = "eng") {
    auto db = connection();
    auto inserted = db->run(
        "INSERT INTO dict.entries (id, uuid, lang, headword, updated_at) VALUES (?, ?, ?, ?, 0)",
        id, uuid, lang, headword);
    ASSERT_TRUE(inserted.ok()) << inserted.error().chain();
  }

 private:
  std::filesystem::path dir_;
  sqlite::DbPool pool_;
};

}  // namespace zari::testing

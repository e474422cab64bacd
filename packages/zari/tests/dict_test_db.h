// A fresh encrypted user.db with dictionary.db (grace schema) in a temporary directory, for the
// dictionary store tests, with helpers to store entries and cards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dict_fixtures.h"
#include "flash_test_db.h"
#include "sqlite/pool.h"
#include "zari/db.h"
#include "zari/dict/storage.h"

namespace dict_test {

class DictDb {
 public:
  const sqlite::DbPool& pool() const { return db_.pool(); }

  sqlite::PooledConnection connection() const { return std::move(pool()->get()).value(); }

  void exec(const std::string& sql) const {
    auto c = connection();
    auto done = c->execute(sql);
    ASSERT_TRUE(done.ok()) << done.error().chain();
  }

  zari::models::entry::Entry store(const wire::ModifiedDictionaryEntry& entry) const {
    auto c = connection();
    auto stored = zari::dict::create_entry_from_kesto_entry(c, entry);
    EXPECT_TRUE(stored.ok()) << stored.error().chain();
    return stored.ok() ? *stored : zari::models::entry::Entry{};
  }

  std::int64_t count(const std::string& sql) const {
    auto c = connection();
    return c->query_one(sql, [](const sqlite::Row& row) { return row.int64(0); }).value();
  }

  // A card row on the entry with this UUID text; user empty for a guest card.
  void add_card(const std::string& id, std::optional<std::string> user, const std::string& entry,
                const std::string& status, bool deleted = false) const {
    auto c = connection();
    auto done = c->run(
        "INSERT INTO cards (id, user_id, entry_id, target_lang, inserted_at, updated_at, "
        "deleted_at, status) VALUES (?, ?, ?, 'eng', '2026-01-01 00:00:00+00:00', "
        "'2026-01-01 00:00:00+00:00', ?, ?)",
        id, user, entry,
        deleted ? std::optional<std::string>("2026-01-02 00:00:00+00:00") : std::nullopt, status);
    ASSERT_TRUE(done.ok()) << done.error().chain();
  }

 private:
  zari::testing::TestDb db_{2};
};

}  // namespace dict_test

// The dictionary sync tests' world: a fresh user.db and dictionary.db, a development backend of
// their own on a free loopback port with the client pointed at it, fixture entries, and artifacts
// built from small plain databases.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "artifact_builder.h"
#include "cipher_utils/cipher.h"
#include "common/base64.h"
#include "darurored/client.h"
#include "darurored/testing.h"
#include "devserver/server.h"
#include "dict_fixtures.h"
#include "flash_test_db.h"
#include "sqlite/connection.h"
#include "zari/dict/schema.h"
#include "zari/dict/storage.h"

namespace dict_test {

using Lang = wire::ModifiedDictionaryEntryLang;

// An entry with a reading, an inflection with its reading, and a sense: a row in every table.
inline wire::ModifiedDictionaryEntry full_entry(std::uint8_t n, Lang lang, std::string headword) {
  wire::ModifiedDictionaryEntry e = entry(n, lang, headword);
  e.pronunciations.push_back(reading(headword + "-r"));
  e.inflections.push_back(inflection("plural", headword + "s", {headword + "s-r"}));
  return e;
}

inline std::vector<wire::ModifiedDictionaryEntry> fixture_entries() {
  return {full_entry(1, Lang::Eng, "apple"), full_entry(2, Lang::Eng, "pear"),
          full_entry(3, Lang::Eng, "plum"), full_entry(4, Lang::Jpn, "ringo"),
          full_entry(5, Lang::Jpn, "nashi")};
}

inline common::Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return common::Bytes(std::istreambuf_iterator<char>(in), {});
}

// A plain artifact database at `path`: our schema, `entries`, one checkpoint row per language,
// then `edit` (SQL that breaks it on purpose).
inline void write_plain_artifact(const std::string& path,
                                 const std::vector<wire::ModifiedDictionaryEntry>& entries,
                                 const std::string& edit = {}) {
  auto connection = sqlite::Connection::open(path);
  ASSERT_TRUE(connection.ok()) << connection.error().chain();
  ASSERT_TRUE(connection->execute(zari::dict::schema::script()).ok());
  for (const auto& e : entries) {
    auto stored = zari::dict::insert_entry_from_kesto_entry(*connection, e);
    ASSERT_TRUE(stored.ok()) << stored.error().chain();
  }
  ASSERT_TRUE(connection
                  ->execute("INSERT INTO languages (name, synced_at, synced_id) VALUES "
                            "('eng', 1700000000000003, '00000000-0000-4000-8000-000000000003'), "
                            "('jpn', 1700000000000005, '00000000-0000-4000-8000-000000000005')")
                  .ok());
  if (!edit.empty()) {
    auto edited = connection->execute(edit);
    ASSERT_TRUE(edited.ok()) << edited.error().chain();
  }
}

// The encrypted, compressed artifact of a plain database file.
inline std::string seal(const common::Bytes& plain) {
  auto sealed = nemlo::artifact::seal_bytes(plain);
  EXPECT_TRUE(sealed.ok()) << sealed.error().chain();
  return sealed.ok() ? std::string(sealed->begin(), sealed->end()) : std::string();
}

// One page element: the base64 of the encrypted JSON of `e`.
inline std::string element(const wire::ModifiedDictionaryEntry& e) {
  std::string json = wire::write_modified_dictionary_entry(e);
  auto sealed = cipher_utils::encrypt(
      common::ByteView(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
  return common::base64::encode(*sealed);
}

class DictBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = devserver::Server::start({});
    ASSERT_TRUE(started.ok()) << started.error().chain();
    server_ = std::move(started).value();
    darurored::testing::set_api_url(server_->api_url());
    darurored::testing::set_route_resolve(false, {});
    darurored::testing::set_route_resolve(true, {});
    darurored::PREFER_IPV4.store(false);
  }
  void TearDown() override {
    darurored::testing::set_api_url(std::nullopt);
    darurored::testing::set_route_resolve(false, {});
    darurored::testing::set_route_resolve(true, {});
    darurored::PREFER_IPV4.store(false);
    server_.reset();
  }

  const sqlite::DbPool& pool() const { return db_.pool(); }
  std::string dictionary_path() const { return (db_.dir() / "dictionary.db").string(); }
  std::string artifact_path() const { return dictionary_path() + ".artifact"; }
  std::string scratch(const std::string& name) const { return (db_.dir() / name).string(); }

  // Serves the artifact of a plain database made from `entries` and then `edit`.
  void serve_fixture(const std::vector<wire::ModifiedDictionaryEntry>& entries = fixture_entries(),
                     const std::string& edit = {}) {
    std::string plain = scratch("fixture-" + std::to_string(++fixtures_) + ".db");
    write_plain_artifact(plain, entries, edit);
    server_->dictionary().set_artifact_bytes(seal(read_bytes(plain)), artifact_id_, artifact_time_);
  }

  std::int64_t count(const std::string& sql) const {
    auto c = pool()->get();
    return (*c)->query_one(sql, [](const sqlite::Row& row) { return row.int64(0); }).value();
  }

  // Every row of a table as text, in row order (for comparing whole tables).
  static std::vector<std::string> dump(sqlite::Connection& c, const std::string& table,
                                       const std::string& order = "rowid") {
    std::vector<std::string> rows;
    auto statement = c.prepare("SELECT * FROM " + table + " ORDER BY " + order);
    EXPECT_TRUE(statement.ok()) << statement.error().chain();
    if (!statement.ok()) return rows;
    while (statement->step().value()) {
      sqlite::Row row = statement->row();
      std::string text;
      for (int i = 0; i < row.column_count(); ++i) {
        common::Bytes blob = row.blob(i);
        text += (row.is_null(i) ? "NULL" : std::string(blob.begin(), blob.end())) + "|";
      }
      rows.push_back(std::move(text));
    }
    return rows;
  }

  zari::testing::TestDb db_{2};
  std::unique_ptr<devserver::Server> server_;
  common::Uuid artifact_id_ = uuid(0xA1, 0xA);
  common::Time artifact_time_ = common::from_unix_micros(1'800'000'000'000'000);
  int fixtures_ = 0;
};

}  // namespace dict_test

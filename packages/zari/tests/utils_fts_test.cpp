// Full-text phrase escaping against a real FTS5 table: no user text changes what the query means.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "fts_hostile_queries.h"
#include "zari/utils.h"

namespace {

using zari::utils::escape_fts_string;

class FtsTable {
 public:
  FtsTable() {
    sqlite3_open(":memory:", &db_);
    exec("CREATE VIRTUAL TABLE t USING fts5(headword, note)");
  }
  ~FtsTable() { sqlite3_close(db_); }
  void exec(const char* sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  }
  void insert(const std::string& headword, const std::string& note = "") {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO t(headword, note) VALUES (?, ?)", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, headword.data(), static_cast<int>(headword.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, note.data(), static_cast<int>(note.size()), SQLITE_TRANSIENT);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
  }
  // Row ids matching the escaped text (with an optional suffix such as "*"); -1 on an SQL error.
  std::vector<std::int64_t> match(const std::string& user_text, const std::string& suffix = "") {
    std::string operand = escape_fts_string(user_text) + suffix;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, "SELECT rowid FROM t WHERE t MATCH ? ORDER BY rowid", -1, &stmt,
                       nullptr);
    sqlite3_bind_text(stmt, 1, operand.data(), static_cast<int>(operand.size()), SQLITE_TRANSIENT);
    std::vector<std::int64_t> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) rows.push_back(sqlite3_column_int64(stmt, 0));
    if (rc != SQLITE_DONE) rows = {-1};
    sqlite3_finalize(stmt);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST(EscapeFtsString, Shape) {
  EXPECT_EQ(escape_fts_string(""), "\"\"");
  std::string quotes = "it's \"x\"";
  EXPECT_EQ(escape_fts_string(quotes).size(), quotes.size() + 4);
  EXPECT_EQ(escape_fts_string(quotes), "\"it's \"\"x\"\"\"");
}

TEST(EscapeFtsString, UserTextIsAlwaysOnePhrase) {
  FtsTable t;
  t.insert("ice cream");               // 1
  t.insert("cream ice");               // 2
  t.insert("near and or not");         // 3
  t.insert("secret", "headword ice");  // 4
  t.insert("say \"hi\" now");          // 5
  t.insert("食べる 猫");               // 6
  t.insert("ice");                     // 7

  struct Case {
    std::string text;
    std::string suffix;
    std::vector<std::int64_t> rows;
  };
  const std::vector<Case> cases = {
      {"ice cream", "", {1}},       // a phrase, not two words in any order
      {"ice OR secret", "", {}},    // OR is a word here
      {"near AND or", "", {3}},     // operators read as words, in order
      {"NEAR(ice cream)", "", {}},  // the phrase "near ice cream", not NEAR of two words (1, 2)
      {"headword:ice", "", {4}},    // the phrase "headword ice", not a column filter (1, 2, 7)
      {"note : ice", "", {}},
      {"^ice", "", {1, 2, 4, 7}},  // no initial-token anchor (1, 7)
      {"ic*", "", {}},             // the asterisk is not a prefix inside a phrase
      {"ic", "*", {1, 2, 4, 7}},   // the caller's prefix marker still works
      {"\"hi\" now", "", {5}},
      {"say \"", "*", {5}},
      {std::string("ice\0cream", 9), "", {1}},  // NUL neither truncates nor opens the phrase
      {"猫", "", {6}},
      {"-ice", "", {1, 2, 4, 7}},
      {"ice'", "", {1, 2, 4, 7}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.match(c.text, c.suffix), c.rows) << "query: " << c.text;
  }
}

TEST(EscapeFtsString, HostileQueriesStayPlainWords) {
  FtsTable t;
  for (const std::string& headword : zari::testing::kFtsBaitHeadwords) t.insert(headword);
  for (const std::string& query : zari::testing::kHostileFtsQueries) {
    EXPECT_EQ(t.match(query), std::vector<std::int64_t>{}) << "query: " << query;
  }
}

}  // namespace

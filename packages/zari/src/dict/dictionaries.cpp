// Enabled dictionaries, on the statements of `dictionaries`. Invariants: language codes only ever
// reach SQLite as bound values; an enable that finds the pair already enabled reads the existing
// row, so concurrent enables agree; a disable counts and deletes in one transaction.
#include "zari/dict/dictionaries.h"

#include <map>
#include <set>
#include <string>

#include "zari/queries/dictionaries.h"

namespace zari::dict {
namespace {

using models::dictionary::Dictionary;
using models::dictionary::ZariDictionary;
using models::language::Language;

namespace statements = queries::dictionaries;

// Passes the one row through the batch function. front() needs a non-empty vector, and that holds
// because enhance_dictionaries pushes exactly one view per row.
common::Result<ZariDictionary> enhance_one(sqlite::Connection& connection, const Dictionary& row) {
  NEMLO_TRY_ASSIGN(std::vector<ZariDictionary> views, enhance_dictionaries(connection, {row}));
  return std::move(views.front());
}

}  // namespace

// Joins rows to their language records with one query for the whole batch, however many rows there
// are. The views keep the order and number of rows, and a failed prepare or query fails the batch.
common::Result<std::vector<ZariDictionary>> enhance_dictionaries(
    sqlite::Connection& connection, const std::vector<Dictionary>& rows) {
  // The set drops repeated codes: the pairs en-de and en-fr leave de, en and fr, so three
  // placeholders rather than four.
  std::set<std::string> codes;
  for (const Dictionary& row : rows) {
    codes.insert(row.lang_alpha);
    codes.insert(row.lang_beta);
  }
  std::string sql =
      "SELECT languages.name, languages.synced_at, languages.synced_id FROM languages WHERE ";
  if (codes.empty()) {
    // Without rows there are no codes; this condition matches nothing and needs no bound value, so
    // the result is an empty vector.
    sql += "1=0";
  } else {
    sql += "languages.name IN (";
    for (std::size_t i = 0; i < codes.size(); ++i) sql += i == 0 ? "?" : ", ?";
    sql += ")";
  }
  NEMLO_TRY_ASSIGN(sqlite::Statement statement, connection.prepare(sql));
  int index = 0;
  // SQLite numbers parameters from 1, hence the pre-increment. One value is bound for each
  // placeholder, as both loops run over the same set.
  for (const std::string& code : codes) statement.bind(++index, code);
  NEMLO_TRY_ASSIGN(std::vector<Language> languages, statement.query_all([](const sqlite::Row& row) {
    return Language{row.text(0), row.optional_int64(1), row.optional_text(2)};
  }));
  std::map<std::string, Language> by_name;
  for (Language& language : languages) by_name.insert_or_assign(language.name, std::move(language));

  // A code without a languages row gives nullptr instead of an error, so its dictionary is still
  // listed. The pointers lead into by_name and end with this function.
  auto find = [&](const std::string& code) -> const Language* {
    auto found = by_name.find(code);
    return found == by_name.end() ? nullptr : &found->second;
  };
  std::vector<ZariDictionary> views;
  views.reserve(rows.size());
  for (const Dictionary& row : rows) {
    views.push_back(ZariDictionary::make(row, find(row.lang_alpha), find(row.lang_beta)));
  }
  return views;
}

common::Result<std::vector<ZariDictionary>> list_dictionaries(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(sqlite::PooledConnection connection, pool->get());
  NEMLO_TRY_ASSIGN(std::vector<Dictionary> rows, statements::list_all(connection));
  // Reuses the connection that read the rows, so a listing takes just one from the pool.
  return enhance_dictionaries(connection, rows);
}

common::Result<ZariDictionary> get_dictionary(const sqlite::DbPool& pool,
                                              std::string_view lang_alpha,
                                              std::string_view lang_beta) {
  NEMLO_TRY_ASSIGN(sqlite::PooledConnection connection, pool->get());
  NEMLO_TRY_ASSIGN(Dictionary row, statements::by_pair(connection, lang_alpha, lang_beta));
  return enhance_one(connection, row);
}

common::Result<ZariDictionary> enable_dictionary(const sqlite::DbPool& pool,
                                                 std::string_view lang_alpha,
                                                 std::string_view lang_beta) {
  NEMLO_TRY_ASSIGN(sqlite::PooledConnection connection, pool->get());
  // The pair's row comes back whether it was new or already enabled, so both cases return the same
  // kind of view.
  NEMLO_TRY_ASSIGN(Dictionary row, statements::enable(connection, lang_alpha, lang_beta));
  return enhance_one(connection, row);
}

common::Status disable_dictionary(const sqlite::DbPool& pool, std::string_view lang_alpha,
                                  std::string_view lang_beta) {
  NEMLO_TRY_ASSIGN(sqlite::PooledConnection connection, pool->get());
  return statements::disable(connection, lang_alpha, lang_beta);
}

}  // namespace zari::dict

// The statements on `dictionaries`.
//
// Invariant kept by disable(): the table never loses its last pair. The count and the delete run
// in one transaction that holds user.db's write lock from its start, so a second disable waits for
// the first to commit and then counts what is left.
#include "zari/queries/dictionaries.h"

#include "queries/sql.h"
#include "zari/db.h"

namespace zari::queries::dictionaries {
namespace {

// read_dictionary reads these by position, so the order matters for the selects and for the
// RETURNING clause alike.
constexpr const char* kColumns = "`id`, `lang_alpha`, `lang_beta`";

}  // namespace

common::Result<Dictionary> read_dictionary(const sqlite::Row& row) {
  Dictionary dictionary;
  NEMLO_TRY_ASSIGN(dictionary.id, sql::required_int32(row, 0));
  NEMLO_TRY_ASSIGN(dictionary.lang_alpha, sql::required_text(row, 1));
  NEMLO_TRY_ASSIGN(dictionary.lang_beta, sql::required_text(row, 2));
  return dictionary;
}

// The rows come in no promised order; a caller that shows them must sort.
common::Result<std::vector<Dictionary>> list_all(sqlite::Connection& connection) {
  return connection.query_all(std::string("SELECT ") + kColumns + " FROM `dictionaries`",
                              read_dictionary);
}

// The pair is matched in the order given: a row stored as (en, fr) is not found by (fr, en). A
// missing pair is a not-found error.
common::Result<Dictionary> by_pair(sqlite::Connection& connection, std::string_view lang_alpha,
                                   std::string_view lang_beta) {
  return connection.query_one(std::string("SELECT ") + kColumns +
                                  " FROM `dictionaries` WHERE `lang_alpha` = ? AND "
                                  "`lang_beta` = ? LIMIT ?",
                              read_dictionary, lang_alpha, lang_beta, std::int64_t{1});
}

// An empty optional means the insert hit a conflict and was skipped, since RETURNING gives no row
// then. It is not an error.
common::Result<std::optional<Dictionary>> insert_pair(sqlite::Connection& connection,
                                                      std::string_view lang_alpha,
                                                      std::string_view lang_beta) {
  return connection.query_optional(
      std::string("INSERT INTO `dictionaries` (`lang_alpha`, `lang_beta`) VALUES (?, ?) "
                  "ON CONFLICT DO NOTHING RETURNING ") +
          kColumns,
      read_dictionary, lang_alpha, lang_beta);
}

// OR is needed because a pair is another one as soon as either side differs. For (en, fr), a
// stored (en, de) counts here; with AND it would not, as the first side is equal.
common::Result<std::int64_t> count_others(sqlite::Connection& connection,
                                          std::string_view lang_alpha, std::string_view lang_beta) {
  return connection.query_one(
      "SELECT COUNT(*) FROM `dictionaries` WHERE `lang_alpha` != ? OR `lang_beta` != ?",
      [](const sqlite::Row& row) { return row.int64(0); }, lang_alpha, lang_beta);
}

common::Status delete_pair(sqlite::Connection& connection, std::string_view lang_alpha,
                           std::string_view lang_beta) {
  NEMLO_TRY(connection.run("DELETE FROM `dictionaries` WHERE `lang_alpha` = ? AND `lang_beta` = ?",
                           lang_alpha, lang_beta));
  return common::ok();
}

// Enabling a pair twice is harmless: the second call inserts nothing and returns the row already
// there, with its existing id.
common::Result<Dictionary> enable(sqlite::Connection& connection, std::string_view lang_alpha,
                                  std::string_view lang_beta) {
  NEMLO_TRY_ASSIGN(std::optional<Dictionary> inserted,
                   insert_pair(connection, lang_alpha, lang_beta));
  if (inserted) return *std::move(inserted);
  return by_pair(connection, lang_alpha, lang_beta);
}

// A pair that is not in the table is disabled without error as long as other pairs exist, because
// the delete then matches nothing.
common::Status disable(sqlite::Connection& connection, std::string_view lang_alpha,
                       std::string_view lang_beta) {
  return sqlite::with_transaction_on(
      connection, db::kUserSchema, [&](sqlite::Connection& db) -> common::Status {
        NEMLO_TRY_ASSIGN(std::int64_t others, count_others(db, lang_alpha, lang_beta));
        // With (en, fr) as the single row the count is 0 and the pair is kept; with (en, de)
        // beside it the count is 1 and the delete goes ahead. The test must come before the delete
        // and inside the transaction.
        if (others == 0) return common::Error(kLastDictionary);
        return delete_pair(db, lang_alpha, lang_beta);
      });
}

}  // namespace zari::queries::dictionaries

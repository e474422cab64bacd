// The statements on `accounts`.
//
// Invariants: every value is bound, A1's LIMIT included; each update is followed by A2 on the same
// connection, whose row (or not-found error) is the result.
#include "zari/queries/accounts.h"

#include <string>

#include "queries/sql.h"

namespace zari::queries::accounts {
namespace {

// The column order here is a contract with read_account, which reads by position 0 to 5. The
// RETURNING list in insert_account repeats the same order, so a new or moved column has to change
// in all three places together.
constexpr const char* kSelect =
    "SELECT `user_id`, `email`, `token`, `synced_at`, `reviews_synced_at`, `username` "
    "FROM `accounts`";

// The UPDATE has already run when this body starts, because a call's arguments are evaluated
// first; `updated` carries its outcome. A row count of zero is not looked at here: the lookup then
// finds no row either and reports not-found.
common::Result<Account> reread(sqlite::Connection& connection, std::string_view user_id,
                               common::Result<std::int64_t> updated) {
  NEMLO_TRY(std::move(updated));
  return account_by_user_id(connection, user_id);
}

}  // namespace

// The first column that fails to read ends the function with that error, so a half-filled account
// is not returned. The two sync times may be NULL and then stay empty.
common::Result<Account> read_account(const sqlite::Row& row) {
  Account account;
  NEMLO_TRY_ASSIGN(account.user_id, sql::required_text(row, 0));
  NEMLO_TRY_ASSIGN(account.email, sql::required_text(row, 1));
  NEMLO_TRY_ASSIGN(account.token, sql::required_text(row, 2));
  NEMLO_TRY_ASSIGN(account.synced_at, row.optional_time(3));
  NEMLO_TRY_ASSIGN(account.reviews_synced_at, row.optional_time(4));
  NEMLO_TRY_ASSIGN(account.username, sql::required_text(row, 5));
  return account;
}

// Having no account is a normal answer here, an empty optional, where account_by_user_id gives an
// error. There is no ORDER BY, so the result is well defined only while the table holds at most
// one row, which insert_account sees to.
common::Result<std::optional<Account>> first_account(sqlite::Connection& connection) {
  return connection.query_optional(std::string(kSelect) + " LIMIT ?", read_account,
                                   std::int64_t{1});
}

common::Result<Account> account_by_user_id(sqlite::Connection& connection,
                                           std::string_view user_id) {
  return connection.query_one(std::string(kSelect) + " WHERE `user_id` = ?", read_account, user_id);
}

// The values are bound as user_id, email, username, token, which differs from the order in
// RETURNING; read_account depends on the latter.
common::Result<Account> insert_account(sqlite::Connection& connection,
                                       const models::account::CreateAccountChangeset& change) {
  // At most one account: with a row present the insert adds nothing (one statement, so two
  // sign-ins racing each other cannot both succeed) and the first account stays.
  auto inserted = connection.query_one(
      "INSERT INTO `accounts` (`user_id`, `email`, `username`, `token`) SELECT ?, ?, ?, ? "
      "WHERE NOT EXISTS (SELECT 1 FROM `accounts`) "
      "RETURNING `user_id`, `email`, `token`, `synced_at`, `reviews_synced_at`, `username`",
      read_account, change.user_id, change.email, change.username, change.token);
  // When the NOT EXISTS guard fails, RETURNING yields no row and query_one reports not-found. That
  // one case becomes the sign-in message; other database errors pass through unchanged.
  if (!inserted.ok() && common::is_not_found(inserted.error())) {
    return common::Error("an account is already signed in");
  }
  return inserted;
}

// Token and both sync cursors keep their stored values.
common::Result<Account> update_profile(sqlite::Connection& connection,
                                       const models::account::UpdateAccountChangeset& change) {
  return reread(
      connection, change.user_id,
      connection.run("UPDATE `accounts` SET `email` = ?, `username` = ? WHERE `user_id` = ?",
                     change.email, change.username, change.user_id));
}

// This cursor is stored apart from the one for reviews, so moving one leaves the other where it
// was.
common::Result<Account> update_cards_cursor(sqlite::Connection& connection,
                                            std::string_view user_id, common::Time cursor) {
  return reread(
      connection, user_id,
      connection.run("UPDATE `accounts` SET `synced_at` = ? WHERE `user_id` = ?", cursor, user_id));
}

common::Result<Account> update_reviews_cursor(sqlite::Connection& connection,
                                              std::string_view user_id, common::Time cursor) {
  return reread(connection, user_id,
                connection.run("UPDATE `accounts` SET `reviews_synced_at` = ? WHERE `user_id` = ?",
                               cursor, user_id));
}

// Deleting a user id that has no row succeeds as well.
common::Status delete_account(sqlite::Connection& connection, std::string_view user_id) {
  NEMLO_TRY(connection.run("DELETE FROM `accounts` WHERE `user_id` = ?", user_id));
  return common::ok();
}

}  // namespace zari::queries::accounts

// The statements on `accounts` (A1 to A7). Each runs on the connection its caller holds.
// Thread-safety: as the connection.
#pragma once

#include <optional>
#include <string_view>

#include "common/error.h"
#include "common/time.h"
#include "sqlite/connection.h"
#include "zari/models/account.h"

namespace zari::queries::accounts {

using models::account::Account;

// The 6 columns in table order, by position.
common::Result<Account> read_account(const sqlite::Row& row);

// A1: the account row, or none (guest use). A failing read is an error, never "no account".
common::Result<std::optional<Account>> first_account(sqlite::Connection& connection);
// A2: the row of this user, or "Record not found".
common::Result<Account> account_by_user_id(sqlite::Connection& connection,
                                           std::string_view user_id);
// A3: inserts the row at sign-in and returns it; a stored user id fails on the primary key.
common::Result<Account> insert_account(sqlite::Connection& connection,
                                       const models::account::CreateAccountChangeset& change);
// A4 and A2: stores the profile and returns the row.
common::Result<Account> update_profile(sqlite::Connection& connection,
                                       const models::account::UpdateAccountChangeset& change);
// A5 and A2: stores the card pull cursor and returns the row.
common::Result<Account> update_cards_cursor(sqlite::Connection& connection,
                                            std::string_view user_id, common::Time cursor);
// A6 and A2: stores the review pull cursor and returns the row.
common::Result<Account> update_reviews_cursor(sqlite::Connection& connection,
                                              std::string_view user_id, common::Time cursor);
// A7: deletes the row of this user.
common::Status delete_account(sqlite::Connection& connection, std::string_view user_id);

}  // namespace zari::queries::accounts

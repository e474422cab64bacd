// The single row of `accounts`: whether the user is signed in, who the user is, the access token
// and the pull cursors, and the profile refreshes that keep it in step with the backend. No row
// means guest use.
//
// Every function takes its own pooled connection for its duration and gives it back before it
// returns; any thread or task may call them. Nothing here enforces a single row: reads take the
// first row the table gives.
#pragma once

#include <optional>
#include <string>

#include "common/error.h"
#include "common/time.h"
#include "darurored/api/types/account.h"
#include "sqlite/pool.h"
#include "zari/models/account.h"

namespace zari::account {

using models::account::Account;

// The stored account, or none for a guest. A failing read is an error, never guest use.
common::Result<std::optional<Account>> get_account(const sqlite::DbPool& pool);
// The stored account's user id, or none for a guest.
common::Result<std::optional<std::string>> current_user_id(const sqlite::DbPool& pool);
// Inserts the row and returns it as stored; fails on the uniqueness of `user_id`.
common::Result<Account> create_account(const sqlite::DbPool& pool,
                                       const models::account::CreateAccountChangeset& changeset);
// Rewrites e-mail and username of that user's row and returns the row; "Record not found" when
// there is none.
common::Result<Account> update_account(const sqlite::DbPool& pool,
                                       const models::account::UpdateAccountChangeset& changeset);
// Sets the card pull cursor of the account's row and returns the row as stored.
common::Result<Account> update_account_synced_at(const sqlite::DbPool& pool, Account account,
                                                 common::Time time);
// Sets the review pull cursor of the account's row and returns the row as stored.
common::Result<Account> update_account_reviews_synced_at(const sqlite::DbPool& pool,
                                                         Account account, common::Time time);

// Stores the profile's e-mail and username on the row of the profile's user id; "Record not
// found" (nothing changed) when that user is not the stored one.
common::Result<Account> store_profile(const sqlite::DbPool& pool,
                                      const darurored::api::types::UserProfile& profile);
// Signed in: sends the update to the backend and stores the profile it answers. None (nothing
// sent) for a guest; a failing account read or backend call fails before anything is stored.
common::Result<std::optional<Account>> update_profile(
    const sqlite::DbPool& pool, const darurored::api::types::UpdateUserParams& params);
// Signed in: fetches the profile, stores it and then syncs the user settings (a failure of that
// is only logged). None, with no request, for a guest or when the account cannot be read.
common::Result<std::optional<Account>> fetch_and_update_account(const sqlite::DbPool& pool);

}  // namespace zari::account

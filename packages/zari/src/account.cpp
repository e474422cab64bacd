// The account row over the statements on `accounts`.
//
// Invariants: each function takes one pooled connection and gives it back before returning; only
// "no row" means guest use: a read that fails is returned as an error, so that a busy database
// never turns a signed-in user's changes into guest data.
#include "zari/account.h"

#include "common/log.h"
#include "darurored/endpoints.h"
#include "zari/queries/accounts.h"
#include "zari/user_settings.h"

namespace zari::account {

namespace accounts = queries::accounts;

common::Result<std::optional<Account>> get_account(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return accounts::first_account(*connection);
}

common::Result<std::optional<std::string>> current_user_id(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(std::optional<Account> account, get_account(pool));
  if (!account) return std::optional<std::string>();
  return std::optional<std::string>(std::move(account->user_id));
}

common::Result<Account> create_account(const sqlite::DbPool& pool,
                                       const models::account::CreateAccountChangeset& changeset) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return accounts::insert_account(*connection, changeset);
}

common::Result<Account> update_account(const sqlite::DbPool& pool,
                                       const models::account::UpdateAccountChangeset& changeset) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return accounts::update_profile(*connection, changeset);
}

common::Result<Account> update_account_synced_at(const sqlite::DbPool& pool, Account account,
                                                 common::Time time) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return accounts::update_cards_cursor(*connection, account.user_id, time);
}

common::Result<Account> update_account_reviews_synced_at(const sqlite::DbPool& pool,
                                                         Account account, common::Time time) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return accounts::update_reviews_cursor(*connection, account.user_id, time);
}

common::Result<Account> store_profile(const sqlite::DbPool& pool,
                                      const darurored::api::types::UserProfile& profile) {
  return update_account(pool, {profile.id.to_string(), profile.email, profile.username});
}

common::Result<std::optional<Account>> update_profile(
    const sqlite::DbPool& pool, const darurored::api::types::UpdateUserParams& params) {
  NEMLO_TRY_ASSIGN(std::optional<Account> account, get_account(pool));
  if (!account) return std::optional<Account>();
  NEMLO_TRY_ASSIGN(auto profile, darurored::update_account(account->token, params));
  NEMLO_TRY_ASSIGN(Account stored, store_profile(pool, profile));
  return std::optional<Account>(std::move(stored));
}

common::Result<std::optional<Account>> fetch_and_update_account(const sqlite::DbPool& pool) {
  auto account = get_account(pool);
  // An unreadable account counts as none: a refresh must not fail the screen that asked for it.
  if (!account.ok() || !*account) return std::optional<Account>();
  NEMLO_TRY_ASSIGN(auto profile, darurored::get_account((*account)->token));
  NEMLO_TRY_ASSIGN(Account stored, store_profile(pool, profile));
  if (auto synced = user_settings::sync(pool); !synced.ok()) {
    common::log::warn("zari::account", "settings sync: {}", synced.error().chain());
  }
  return std::optional<Account>(std::move(stored));
}

}  // namespace zari::account

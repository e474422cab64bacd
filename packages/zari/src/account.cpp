// The account row over the statements on `accounts`.
//
// Invariants: each function takes one pooled connection and gives it back before returning; only
// "no row" means guest use: a read that fails is returned as an error, so that a busy database
// never turns a signed-in user's changes into guest data.
#include "zari/account.h"

#include "zari/queries/accounts.h"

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

}  // namespace zari::account

// The single row of `accounts` (no row means guest use), its interface view and the records of its
// insert and profile update. Plain values; any thread may use them.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/time.h"

namespace zari::models::account {

// Fields in column order; the two cursors are those of the card and review pulls.
struct Account {
  std::string user_id;
  std::string email;
  std::string token;
  std::optional<common::Time> synced_at;
  std::optional<common::Time> reviews_synced_at;
  std::string username;

  bool operator==(const Account&) const = default;
};

// What the interface sees of the account.
struct ZariAccount {
  std::string email;
  std::string username;

  // Takes the two fields over from the account, which is consumed.
  static ZariAccount from(Account account);
};

// {"email": ..., "username": ...}, in that order.
nlohmann::ordered_json to_json(const ZariAccount& account);

// The new row at sign-in; the cursors start empty.
struct CreateAccountChangeset {
  std::string user_id;
  std::string email;
  std::string username;
  std::string token;
};

// A profile refresh of the row named by `user_id`.
struct UpdateAccountChangeset {
  std::string user_id;
  std::string email;
  std::string username;
};

}  // namespace zari::models::account

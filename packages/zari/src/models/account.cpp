// The account's interface view and its JSON form (keys in field order).
#include "zari/models/account.h"

#include <utility>

namespace zari::models::account {

ZariAccount ZariAccount::from(Account account) {
  return ZariAccount{std::move(account.email), std::move(account.username)};
}

nlohmann::ordered_json to_json(const ZariAccount& account) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["email"] = account.email;
  out["username"] = account.username;
  return out;
}

}  // namespace zari::models::account

// Sign-in and sign-out.
//
// Invariants: after persist_session fails no account row exists and the new session has been
// asked to end; sign-out removes the local row whatever the backend does, and the revocation's
// task owns its own copy of the token.
#include "zari/auth.h"

#include "common/background.h"
#include "common/crash_report.h"
#include "common/log.h"
#include "darurored/endpoints.h"
#include "zari/account.h"
#include "zari/queries/accounts.h"
#include "zari/user_settings.h"

namespace zari::auth {
namespace {

constexpr std::string_view kTarget = "zari::auth";

}  // namespace

common::Result<darurored::api::types::CreateSessionResponse> login_with_code(
    std::string_view code, std::string_view verifier) {
  auto session = darurored::exchange_login_code(code, verifier);
  if (session.ok()) return session;
  // A backend may quote the code it refuses; nothing after this point sees it.
  common::Error error = session.error().with_secret_replaced(code, "[code]");
  common::log::error(kTarget, "{}", common::crash_report::scrub(error.chain()));
  return error;
}

common::Result<models::account::ZariAccount> persist_session(
    const sqlite::DbPool& pool, const darurored::api::types::CreateSessionResponse& session) {
  const models::account::CreateAccountChangeset changeset{
      session.user.id.to_string(), session.user.email, session.user.username, session.token};
  auto created = account::create_account(pool, changeset);
  if (!created.ok()) {
    // The session would otherwise stay open at the backend with no row that could end it.
    (void)darurored::logout(session.token);
    return std::move(created).error();
  }
  if (auto adopted = user_settings::adopt_account(pool, session.token); !adopted.ok()) {
    common::log::warn(kTarget, "settings adopt: {}", adopted.error().chain());
  }
  return models::account::ZariAccount::from(std::move(created).value());
}

common::Status logout(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(auto stored, account::get_account(pool));
  if (!stored) return common::ok();
  common::background::spawn("sign-out revoke", [token = stored->token] {
    if (auto revoked = darurored::logout(token); !revoked.ok()) {
      common::log::warn(kTarget, "sign-out revoke: {}",
                        common::crash_report::scrub(revoked.error().message()));
    }
  });
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return queries::accounts::delete_account(*connection, stored->user_id);
}

}  // namespace zari::auth

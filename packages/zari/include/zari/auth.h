// Signing in and out: the exchange of a one-time sign-in code for a session, the account row made
// from that session, and the sign-out that deletes the row at once and ends the session at the
// backend in a detached task.
//
// Every function blocks its caller on the database and, for the exchange, on the network; any
// thread or task may call them. Neither the code, the verifier nor a token is ever logged.
#pragma once

#include <string_view>

#include "common/error.h"
#include "darurored/api/types/account.h"
#include "sqlite/pool.h"
#include "zari/models/account.h"

namespace zari::auth {

// Exchanges the code and its verifier for a session; a failure is logged under "zari::auth" and
// returned.
common::Result<darurored::api::types::CreateSessionResponse> login_with_code(
    std::string_view code, std::string_view verifier);

// Stores the account row of the session, revoking the session at once when that fails; then
// adopts the server's user settings (a failure of that only logged). Returns the new account.
common::Result<models::account::ZariAccount> persist_session(
    const sqlite::DbPool& pool, const darurored::api::types::CreateSessionResponse& session);

// Deletes the account row and starts the detached revocation of its session; succeeds at once
// without an account. The revocation's outcome never reaches the caller.
common::Status logout(const sqlite::DbPool& pool);

}  // namespace zari::auth

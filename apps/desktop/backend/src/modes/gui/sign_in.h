// Browser sign-in with PKCE: the random state and verifier, the authorize page opened in the
// system browser, opening other web-site pages, and finish_login, the code exchange and account
// set-up shared with the pasted-code command.
//
// The verifier never leaves the process except in the exchange request; nothing here logs a code,
// a verifier or a token.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "modes/gui/mod.h"
#include "sqlite/pool.h"
#include "zari/models/account.h"

namespace nemlo_lib::modes::gui {

// 32 random bytes as unpadded URL-safe base64: 43 characters.
std::string random_urlsafe();
// The challenge of a verifier: unpadded URL-safe base64 of SHA-256 of its text.
std::string challenge_of(std::string_view verifier);

// The web site's base URL: the build's, or in a development build the test backend's origin.
std::string web_base_url();

// The authorize URL for a pending sign-in.
std::string authorize_url(std::string_view web_base, std::string_view state,
                          std::string_view challenge);

// Makes a new pending sign-in, replacing any other, and returns its authorize URL under
// `web_base`: its state and the challenge of its verifier.
std::string begin_browser_login(PendingLoginState& pending, std::string_view web_base);

// Makes a new pending sign-in and opens the authorize page; fails with the opener's failure.
common::Status start_browser_login(AppHandle& app, PendingLoginState& pending);

// Opens the web-site page at `path` (empty, or starting with one "/", and staying on the site).
common::Status open_browser(AppHandle& app, std::string_view path);

// Exchanges the code and verifier for a session, stores the account row (at most one: a second
// sign-in fails and its session is revoked), adopts the server's settings and the guest data and
// starts a card sync. Blocking; runs on the runtime.
common::Result<zari::models::account::ZariAccount> finish_login(AppHandle& app,
                                                                const sqlite::DbPool& pool,
                                                                std::string_view code,
                                                                std::string_view verifier);

// The sign-in task of a matched "auth" link: finish_login on the runtime, then the main window
// takes the focus and "login_complete" is emitted, or "login_failed" on failure.
void start_sign_in_task(AppHandle& app, sqlite::DbPool pool, std::string code,
                        std::string verifier);

}  // namespace nemlo_lib::modes::gui

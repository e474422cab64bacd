// PKCE sign-in through the system browser.
#include "modes/gui/sign_in.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdlib>

#include "common/base64.h"
#include "common/log.h"
#include "common/runtime.h"
#include "config.h"
#include "modes/gui/sync_events.h"
#include "nemlo/build_settings.h"
#include "shell/opener.h"
#include "zari/auth.h"
#include "zari/flash/server_cards.h"

namespace nemlo_lib::modes::gui {

namespace {

// Runs the browser half of a PKCE sign-in and the code exchange that ends it. begin_browser_login
// stores a fresh state and verifier in the shared PendingLoginState, and only the state and the
// verifier's hash go into the URL. Once a code has come back, start_sign_in_task moves the
// blocking finish_login onto the runtime and reports the outcome to the page as an event.
constexpr std::string_view kTarget = "nemlo_lib::modes::gui";
constexpr std::string_view kSetupTarget = "nemlo_lib::modes::gui::setup";

// Strips the trailing "=" signs: 32 bytes encode to 44 characters ending in one "=", which leaves
// 43. An empty text stays empty.
std::string unpadded(std::string text) {
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

}  // namespace

std::string random_urlsafe() {
  common::Bytes bytes(32);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) std::abort();
  return unpadded(common::base64::encode_url(bytes));
}

std::string challenge_of(std::string_view verifier) {
  common::Bytes digest(SHA256_DIGEST_LENGTH);
  // The hash covers the verifier's characters as sent, not the 32 bytes they encode, because the
  // exchange hands over that same text.
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return unpadded(common::base64::encode_url(digest));
}

std::string web_base_url() {
  if (auto origin = config::test_backend_origin()) return *origin;
  return std::string(nemlo::build::kWebBaseUrl);
}

std::string authorize_url(std::string_view web_base, std::string_view state,
                          std::string_view challenge) {
  // Both values are URL-safe base64 already and go in as they are.
  return std::string(web_base) + "/authorize?state=" + std::string(state) +
         "&challenge=" + std::string(challenge);
}

// The command that calls this logs its request and response; logging them here as well made every
// sign-in look like two.
std::string begin_browser_login(PendingLoginState& pending, std::string_view web_base) {
  PendingLogin login{random_urlsafe(), random_urlsafe()};
  // The URL has to be built before the next line moves `login` away.
  std::string url = authorize_url(web_base, login.state, challenge_of(login.verifier));
  pending.replace(std::move(login));
  return url;
}

common::Status start_browser_login(AppHandle&, PendingLoginState& pending) {
  // The pending sign-in is stored before the browser opens, so a quick answer finds it. If the
  // opener fails, the stored entry stays until another replaces it.
  NEMLO_TRY(shell::open_url(begin_browser_login(pending, web_base_url())));
  return common::ok();
}

common::Status open_browser(AppHandle&, std::string_view path) {
  NEMLO_TRY_ASSIGN(std::string url, shell::web_site_url(web_base_url(), path));
  return shell::open_url(url);
}

common::Result<zari::models::account::ZariAccount> finish_login(AppHandle& app,
                                                                const sqlite::DbPool& pool,
                                                                std::string_view code,
                                                                std::string_view verifier) {
  NEMLO_TRY_ASSIGN(auto session, zari::auth::login_with_code(code, verifier));
  NEMLO_TRY_ASSIGN(auto account, zari::auth::persist_session(pool, session));
  // The account is already stored here, so a failure to adopt guest data is only logged and the
  // sign-in still succeeds.
  if (auto adopted = zari::flash::assign_guest_data_to_current_user(pool); !adopted.ok()) {
    common::log::warn(kTarget, "assign_guest_data_to_current_user: {}", adopted.error().message());
  }
  sync_events::spawn_card_sync(app, pool);
  return account;
}

void start_sign_in_task(AppHandle& app, sqlite::DbPool pool, std::string code,
                        std::string verifier) {
  // The task owns its pool, code and verifier, since the caller may return first. `app` is held by
  // reference and must outlive the task.
  common::spawn_blocking(app.runtime(), [&app, pool = std::move(pool), code = std::move(code),
                                         verifier = std::move(verifier)] {
    auto account = finish_login(app, pool, code, verifier);
    if (!account.ok()) {
      common::log::error(kSetupTarget, "error:browser_login {}", account.error().message());
      (void)app.emit("login_failed", nullptr);
      return;
    }
    common::log::info(kSetupTarget, "browser login complete {}", account->email);
    (void)app.focus_window("main");
    if (auto emitted = app.emit("login_complete", nullptr); !emitted.ok()) {
      common::log::error(kSetupTarget, "failed to emit login_complete: {}",
                         emitted.error().chain());
    }
  });
}

}  // namespace nemlo_lib::modes::gui

// Faked window services of the test host. Nothing secret is recorded: the sign-in code and the
// verifier stay out of the service lines.
#include "fake_services.h"

#include "common/uuid.h"
#include "zari/account.h"
#include "zari/auth.h"
#include "zari/sync/flashcards.h"

namespace nemlo_ipc {

using Json = nlohmann::ordered_json;

void FakeServices::record(std::string_view service, Json args) {
  output_.line({{"service", std::string(service)}, {"args", std::move(args)}});
}

common::Status FakeServices::open_url(const std::string& url) {
  record("open_url", {{"url", url}});
  return common::ok();
}

// The verifier is stored before the service line is written, so whoever reacts to that line finds
// the sign-in pending. A second start replaces the first verifier. The inner block releases mutex_
// before output takes its own lock.
common::Status FakeServices::start_browser_login() {
  {
    std::lock_guard lock(mutex_);
    pending_verifier_ = common::new_uuid_text();
  }
  record("start_browser_login");
  return common::ok();
}

// Returns a copy and leaves the verifier in place; it stays pending until clear_pending_login() or
// a new start.
std::optional<std::string> FakeServices::pending_login_verifier() {
  std::lock_guard lock(mutex_);
  return pending_verifier_;
}

void FakeServices::clear_pending_login() {
  std::lock_guard lock(mutex_);
  pending_verifier_.reset();
}

// The session must be persisted before get_account(), which reads from the same pool. The pending
// verifier is not touched here, so a refused code leaves the sign-in open for another try.
common::Result<zari::models::account::Account> FakeServices::finish_login(
    const std::string& code, const std::string& verifier) {
  record("finish_login");
  NEMLO_TRY_ASSIGN(auto session, zari::auth::login_with_code(code, verifier));
  NEMLO_TRY(zari::auth::persist_session(pool_, session));
  NEMLO_TRY_ASSIGN(auto account, zari::account::get_account(pool_));
  // An empty account becomes an error, so a successful result holds an account.
  if (!account) return common::Error("no account after signing in");
  return std::move(*account);
}

void FakeServices::prepare_update() {
  record("prepare_update");
}

Json FakeServices::dictionary_sync_status() {
  return {{"provisioned", provisioned_}, {"phase", "idle"},  {"downloaded_mb", nullptr},
          {"total_mb", nullptr},         {"error", nullptr}, {"error_kind", nullptr}};
}

void FakeServices::start_dictionary_sync() {
  record("start_dictionary_sync");
}

void FakeServices::start_card_sync() {
  record("start_card_sync");
  // The task uses this object on another thread after the call has returned. main() therefore
  // joins the runtime while the services still exist.
  common::spawn_blocking(runtime_, [this] {
    zari::sync::sync_flashcards(pool_, [this](const zari::sync::SyncProgress& progress) {
      if (progress.as<zari::sync::SyncProgress::CardsStarted>()) {
        emit("cards_sync_started", Json::object());
      } else if (progress.as<zari::sync::SyncProgress::CardsCompleted>()) {
        emit("cards_sync_completed", Json::object());
      }
    });
  });
}

void FakeServices::emit(std::string_view event, const Json& payload) {
  output_.line({{"event", std::string(event)}, {"payload", payload}});
}

}  // namespace nemlo_ipc

// What the commands need of the window that they cannot do themselves: the system browser, the
// pending browser sign-in, the updater's preparation, the dictionary-sync driver, the window's card
// sync and the events to the page.
//
// The window implements it over its shell; the JSON-lines test host fakes it and records the calls.
// Every member may be called from any runtime worker or from the thread that delivers messages, and
// must be safe for that; none may throw.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "zari/models/account.h"

namespace nemlo_lib::commands {

class Services {
 public:
  virtual ~Services() = default;

  // Opens the URL in the system browser; fails when no browser takes it.
  virtual common::Status open_url(const std::string& url) = 0;

  // Creates and stores the pending sign-in and opens the authorize page.
  virtual common::Status start_browser_login() = 0;
  // A copy of the pending sign-in's verifier, or none; the pending pair stays.
  virtual std::optional<std::string> pending_login_verifier() = 0;
  // Forgets the pending sign-in.
  virtual void clear_pending_login() = 0;
  // Exchanges the code for a session and completes the sign-in (account row, adoption of the
  // settings and guest data, the card sync); blocks until the exchange and the row are done.
  virtual common::Result<zari::models::account::Account> finish_login(
      const std::string& code, const std::string& verifier) = 0;

  // Unloads the background sync agent before an update; logs its own outcome, never fails.
  virtual void prepare_update() = 0;

  // A copy of the dictionary-sync status ({"provisioned", "phase", ...}).
  virtual nlohmann::ordered_json dictionary_sync_status() = 0;
  // Starts a dictionary sync unless one runs; returns at once.
  virtual void start_dictionary_sync() = 0;
  // Starts the window's card sync task (with its events); returns at once.
  virtual void start_card_sync() = 0;

  // Sends an event to every window.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace nemlo_lib::commands

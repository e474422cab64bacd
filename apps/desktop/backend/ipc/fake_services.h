// The window-only services of the JSON-lines test host: each call is recorded as an output line
// ({"service": name, "args": {...}}) and answered as a window would, without a window. The sign-in
// exchange and the card sync are real (against the development backend, the sync with its two
// events); the browser, the updater and the dictionary download are not started.
//
// Thread-safety: every member may be called from any thread; the pending sign-in is guarded by a
// mutex, output lines by the Output's.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "commands/services.h"
#include "common/runtime.h"
#include "output.h"
#include "sqlite/pool.h"

namespace nemlo_ipc {

class FakeServices final : public nemlo_lib::commands::Services {
 public:
  FakeServices(Output& output, common::Runtime& runtime, sqlite::DbPool pool, bool provisioned)
      : output_(output), runtime_(runtime), pool_(std::move(pool)), provisioned_(provisioned) {}

  common::Status open_url(const std::string& url) override;
  common::Status start_browser_login() override;
  std::optional<std::string> pending_login_verifier() override;
  void clear_pending_login() override;
  common::Result<zari::models::account::Account> finish_login(const std::string& code,
                                                              const std::string& verifier) override;
  void prepare_update() override;
  nlohmann::ordered_json dictionary_sync_status() override;
  void start_dictionary_sync() override;
  void start_card_sync() override;
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;

 private:
  void record(std::string_view service,
              nlohmann::ordered_json args = nlohmann::ordered_json::object());

  Output& output_;
  common::Runtime& runtime_;
  sqlite::DbPool pool_;
  bool provisioned_;
  std::mutex mutex_;
  std::optional<std::string> pending_verifier_;
};

}  // namespace nemlo_ipc

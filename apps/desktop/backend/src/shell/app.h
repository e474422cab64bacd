// The window shell: one GtkApplication (unique over the D-Bus session bus) with one WebKitGTK
// window labelled "main" that shows the embedded interface under nemlo-app://localhost/.
//
// App is the application handle that commands and tasks hold. It owns the asynchronous runtime,
// the managed state (one shared value per type) and the one queue through which replies and events
// reach the page, in order, on the main thread.
//
// Thread-safety: every public member of App may be called from any thread; what touches GTK is
// moved to the main thread. run_app() runs on the process's main thread and owns it until the
// application quits.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "common/runtime.h"
#include "shell/ipc.h"

namespace nemlo_lib::shell {

class App;

// Handles one page call that is not a shell service: returns false when `invoke.cmd` names no
// command (the shell then rejects it with "Command {} not found"); otherwise it owns the responder
// and settles it exactly once. Runs on the main thread.
using CommandHandler = std::function<bool(App& app, Invoke invoke, Responder responder)>;

struct AppOptions {
  std::string application_id;      // "com.corvantel.nemlo"
  std::filesystem::path data_dir;  // WebKit keeps its data (local storage) under data_dir/webkit
  std::function<common::Status(App&)> setup;  // runs once before the window opens
  CommandHandler commands;                    // may be empty until commands exist
  // The nemlo: URLs of one open-URL event: the first start's, or forwarded by a second start.
  std::function<void(App&, const std::vector<std::string>& urls)> on_open_urls;
  bool developer_extras = false;  // the web inspector; development builds only
  std::string extra_user_script;  // tests only: runs after the bridge in our main frame
  // Tests only: sees every event as it is emitted, on the emitting thread.
  std::function<void(std::string_view event, const std::string& payload_json)> event_observer;
};

class App {
 public:
  // Sends an event with its JSON payload to every window. Fails only when the application is gone.
  common::Status emit(std::string_view event, const nlohmann::json& payload);
  // The same with the payload already written as JSON text (its key order kept).
  common::Status emit_text(std::string_view event, const std::string& payload_json);
  // Asks the window with this label to take the keyboard focus; fails when there is none.
  common::Status focus_window(std::string_view label);
  // Runs `work` on the main thread, after what is queued already.
  void run_on_main(std::function<void()> work);
  // The runtime on which commands and background tasks run.
  common::Runtime& runtime() { return *runtime_; }
  const std::filesystem::path& data_dir() const { return options_.data_dir; }
  // Quits the application: its event loop ends and run_app() returns.
  void quit();

  // Registers the one value of type T (replacing any earlier one).
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mutex_);
    state_[std::type_index(typeid(T))] = std::move(value);
  }
  // The registered value of type T, or nullptr when none is registered yet.
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(state_mutex_);
    const auto found = state_.find(std::type_index(typeid(T)));
    return found == state_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
  }

  struct Native;  // the GTK side, main thread only
  App(AppOptions options, std::unique_ptr<common::Runtime> runtime);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppOptions& options() const { return options_; }
  Native& native() { return *native_; }
  // Queues one script for the page; scripts run in the order queued (main thread drains).
  void queue_script(std::string script);

 private:
  void drain_scripts();

  AppOptions options_;
  std::unique_ptr<common::Runtime> runtime_;
  std::unique_ptr<Native> native_;

  mutable std::mutex state_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;

  std::mutex queue_mutex_;
  std::vector<std::string> queued_scripts_;
  std::vector<std::function<void()>> queued_work_;
  bool drain_scheduled_ = false;
};

// Builds and runs the application with the process's arguments. Returns once it quits: success
// for an ordinary quit, or the error that kept it from starting (a failed set-up above all). A
// second start hands its arguments to the running instance and returns success.
common::Status run_app(AppOptions options, int argc, char** argv);

}  // namespace nemlo_lib::shell

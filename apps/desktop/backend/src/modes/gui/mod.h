// The windowed application: its managed state (the pending browser sign-in and the shared pool),
// and run(), which assembles the window shell with the set-up, the command handler and the
// deep-link handler and runs it on the process's main thread.
//
// Thread-safety: PendingLoginState is a short lock around one optional pair; ZariPool is an
// immutable handle. run() is called once, on the main thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "shell/app.h"
#include "sqlite/pool.h"

namespace nemlo_lib::modes::gui {

using AppHandle = shell::App;

// One pending browser sign-in.
struct PendingLogin {
  std::string state;
  std::string verifier;
};

// The pending browser sign-in: at most one, replaced by every new start, consumed by the link
// that carries its state, and void 15 minutes after it was made.
class PendingLoginState {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes kLifetime{15};

  // Replaces any pending sign-in with a new one made now.
  void replace(PendingLogin login, Clock::time_point now = Clock::now());
  // Takes the pending sign-in out when `state` equals its state (compared in constant time) and
  // it has not expired; otherwise leaves it in place and returns none.
  std::optional<PendingLogin> take_matching(std::string_view state,
                                            Clock::time_point now = Clock::now());
  // The verifier of the pending sign-in, while it has not expired (the pasted-code path).
  std::optional<std::string> verifier(Clock::time_point now = Clock::now()) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::optional<PendingLogin> pending_;
  Clock::time_point made_;
};

// The managed handle of the shared pool of 4 connections (the commands' dbPool).
struct ZariPool {
  sqlite::DbPool pool;
};

// How run() is assembled; the defaults are the program's, tests replace the command handler.
struct RunOptions {
  shell::CommandHandler commands;  // empty: the program's command dispatch
  std::filesystem::path data_dir;  // empty: the program's data directory
  std::string extra_user_script;   // tests only
};

// Builds and runs the windowed application with the process's arguments (read from
// /proc/self/cmdline). Returns success after an ordinary quit and when a second start handed its
// arguments to the first; an error when the application could not start.
common::Status run();
common::Status run(int argc, char** argv);
common::Status run_with(RunOptions options, int argc, char** argv);

}  // namespace nemlo_lib::modes::gui

// The windowed set-up and the handlers it installs: the set-up hook (data directory, logger, pool,
// stale manifest, login item, managed state, database watcher, dictionary provisioning), the
// deep-link handler, the completion of a browser sign-in by its "auth" link, and the database
// watcher.
//
// Everything here runs on the main thread except the watcher (its own thread) and the sign-in task
// (the runtime).
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "modes/gui/mod.h"
#include "shell/deep_link.h"

namespace nemlo_lib::modes::gui::setup {

// The payload of the event "deep_link".
struct DeepLinkPayload {
  std::string url;
  std::string path;
  nlohmann::ordered_json to_json() const { return {{"url", url}, {"path", path}}; }
};

// The program's data directory.
std::filesystem::path default_data_dir();
// The command handler of the program (the commands' dispatch).
shell::CommandHandler command_handler();

// The set-up hook; a returned error keeps the application from starting.
common::Status run_setup(AppHandle& app);

// The deep-link handler for the URLs of one open-URL event: only the first is handled.
void handle_deep_links(AppHandle& app, const std::vector<std::string>& urls);
// What one link does: none for an "auth" link (it completes a sign-in), else the event payload.
std::optional<DeepLinkPayload> deep_link_payload(const shell::DeepLink& link);

// Completes a browser sign-in from its "auth" link.
void complete_browser_login(AppHandle& app, const shell::DeepLink& link);

// Starts the database watcher on a thread of its own (never joined).
void spawn_db_watcher(AppHandle& app, std::string user_db, std::string dictionary_db);

// The watcher's rule for one reading: true when it differs from the last one (the first reading
// only sets the baseline); the reading becomes the last one.
using DataVersions = std::pair<std::int64_t, std::int64_t>;
bool observe_reading(std::optional<DataVersions>& last, DataVersions reading);

}  // namespace nemlo_lib::modes::gui::setup

// Where the program keeps its files, which mode a command line asks for, and the name of this
// release as crash reports carry it.
//
// The pure functions take every input as an argument so that tests can give any environment; the
// others read the process environment on every call and cache nothing. All are thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace nemlo_lib {

// The three modes of the one executable, in the order the command line is checked.
enum class Mode { SyncAgent, SyncOnce, Gui };

// "--sync-agent" anywhere wins, then "--sync-once"; anything else is the window. Whole arguments,
// byte for byte; the program path takes part like every other argument.
Mode select_mode(const std::vector<std::string>& args);

}  // namespace nemlo_lib

namespace nemlo_lib::config {

// The application configuration compiled into the program (a JSON text).
std::string_view embedded_app_config();

// The "version" text of an application configuration; empty when the text is not JSON or its
// "version" is absent or not a string.
std::string version_from_config(std::string_view config_json);

// "v", the version, "-linux".
std::string release_name(std::string_view version);

// The release name of this build.
std::string current_release_name();

// A loopback http origin ("http://127.0.0.1:PORT", "http://[::1]:PORT", "http://localhost:PORT")
// taken as it stands, or none for anything else.
std::optional<std::string> loopback_origin(const char* value);

// The development backend that NEMLO_TEST_BACKEND names in a development build. Release builds
// read no URL from the environment: a redirected API would receive the bearer token.
std::optional<std::string> test_backend_origin();

// The backend API base URL and the crash-report endpoint of this process.
std::string api_base_url();
std::string crash_endpoint();

// A directory named by an environment variable counts only when it is absolute; an empty or
// relative value is treated as unset.
std::optional<std::filesystem::path> absolute_dir(const char* value);

// The per-user data directory joined with "nemlo": $XDG_DATA_HOME/nemlo when absolute, else
// <home>/.local/share/nemlo with home from $HOME when absolute, else from the user database
// (`passwd_home`). None when no absolute home can be found.
std::optional<std::filesystem::path> data_dir_from(const char* xdg_data_home, const char* home,
                                                   const char* passwd_home);

// The data directory for this process's environment, or none.
std::optional<std::filesystem::path> find_data_dir();

// The data directory for this process's environment; ends the process as a panic with "Could not
// determine data dir" when there is none. Never creates it.
std::filesystem::path app_data_dir();

// The user's configuration directory ($XDG_CONFIG_HOME when absolute, else <home>/.config), or
// none when no absolute home can be found.
std::optional<std::filesystem::path> user_config_dir();

// The home directory: $HOME when absolute, else the user database entry; none otherwise.
std::optional<std::filesystem::path> home_dir();

// Creates `dir` and each missing parent with permissions 0700, and sets `dir` to 0700 when it
// exists already; existing parents are left as they are. Fails with the operating system's
// message alone.
common::Status create_private_dirs(const std::filesystem::path& dir);

}  // namespace nemlo_lib::config

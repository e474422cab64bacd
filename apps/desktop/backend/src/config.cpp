// Mode selection, the release name and the per-user directories.
//
// Invariants: nothing here caches a directory (the environment is read on every call); an
// environment value that is empty or relative never becomes a directory, so a stray "HOME=." can
// not put the user's databases in the working directory.
#include "config.h"

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "common/json.h"
#include "error.h"
#include "nemlo/build_settings.h"

namespace nemlo_lib {

// Turns the command line, the build settings and the environment into a mode, a release name,
// backend addresses and per-user directories. Environment text passes a filter first, absolute_dir
// for folders and loopback_origin for the test backend, and a value that fails it counts as not
// set. Directory lookup falls from the XDG variable to HOME and then to the user database. Finding
// a directory creates nothing; create_private_dirs is the separate step that touches the disk.
Mode select_mode(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--sync-agent") return Mode::SyncAgent;
  }
  // A second pass, not a second test in the first loop, makes the result independent of argument
  // order: "--sync-once --sync-agent" still gives SyncAgent.
  for (const std::string& arg : args) {
    if (arg == "--sync-once") return Mode::SyncOnce;
  }
  return Mode::Gui;
}

}  // namespace nemlo_lib

namespace nemlo_lib::config {
namespace {

constexpr const char* kAppDirName = "nemlo";

// The home directory of the current user's entry in the user database, or null.
const char* passwd_home(std::string& storage) {
  // Test builds can stand in for the user database, so that a test can take the entry away.
  if (nemlo::build::kDevelopmentBuild) {
    if (const char* stand_in = std::getenv("NEMLO_TEST_PASSWD_HOME")) {
      storage = stand_in;
      return storage.empty() ? nullptr : storage.c_str();
    }
  }
  // sysconf may return -1 when the system names no limit, hence the fixed fallback size.
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return nullptr;
  }
  // pw_dir points into the local buffer, so the text is copied to the caller's storage; the
  // returned pointer lives only as long as that string stays unchanged.
  storage = found->pw_dir;
  return storage.c_str();
}

}  // namespace

std::string_view embedded_app_config() {
  // Built once, on the first call, and kept in a static so that the returned view stays valid
  // after the function returns.
  static const std::string config =
      nlohmann::json{
          {"productName", "nemlo"},
          {"version", std::string(nemlo::build::kVersion)},
          {"identifier", std::string(nemlo::build::kBundleId)},
      }
          .dump();
  return config;
}

std::string version_from_config(std::string_view config_json) {
  auto parsed = common::json::parse(config_json);
  if (!parsed.is_object()) return {};
  auto version = parsed.find("version");
  if (version == parsed.end() || !version->is_string()) return {};
  return version->get<std::string>();
}

std::string release_name(std::string_view version) {
  return fmt::format("v{}-linux", version);
}

std::string current_release_name() {
  return release_name(version_from_config(embedded_app_config()));
}

std::optional<std::string> loopback_origin(const char* value) {
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  for (std::string_view host : {"http://127.0.0.1:", "http://[::1]:", "http://localhost:"}) {
    if (text.substr(0, host.size()) != host) continue;
    const std::string_view port = text.substr(host.size());
    if (port.empty() || port.size() > 5) return std::nullopt;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    return std::string(text);
  }
  return std::nullopt;
}

std::optional<std::string> test_backend_origin() {
  if (!nemlo::build::kDevelopmentBuild) return std::nullopt;
  return loopback_origin(std::getenv("NEMLO_TEST_BACKEND"));
}

std::string api_base_url() {
  if (auto origin = test_backend_origin()) return *origin + "/api";
  return std::string(nemlo::build::kApiBaseUrl);
}

std::string crash_endpoint() {
  if (auto origin = test_backend_origin()) return *origin + "/crash";
  return std::string(nemlo::build::kCrashEndpoint);
}

std::optional<std::filesystem::path> absolute_dir(const char* value) {
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> data_dir_from(const char* xdg_data_home, const char* home,
                                                   const char* passwd_home) {
  // "/x" gives "/x/nemlo"; a relative value falls through to the home directories instead of
  // ending the search.
  if (auto xdg = absolute_dir(xdg_data_home)) return *xdg / kAppDirName;
  auto base = absolute_dir(home);
  if (!base) base = absolute_dir(passwd_home);
  if (!base) return std::nullopt;
  return *base / ".local" / "share" / kAppDirName;
}

std::optional<std::filesystem::path> home_dir() {
  if (auto home = absolute_dir(std::getenv("HOME"))) return home;
  std::string storage;
  return absolute_dir(passwd_home(storage));
}

std::optional<std::filesystem::path> find_data_dir() {
  // Declared at function scope because data_dir_from reads the pointer passwd_home returns into
  // it.
  std::string storage;
  const char* home = std::getenv("HOME");
  return data_dir_from(std::getenv("XDG_DATA_HOME"), home,
                       absolute_dir(home) ? nullptr : passwd_home(storage));
}

std::filesystem::path app_data_dir() {
  auto dir = find_data_dir();
  if (!dir) error::panic("Could not determine data dir");
  return *dir;
}

std::optional<std::filesystem::path> user_config_dir() {
  // Returned without the program's own folder name, unlike the data directory.
  if (auto xdg = absolute_dir(std::getenv("XDG_CONFIG_HOME"))) return xdg;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".config";
}

common::Status create_private_dirs(const std::filesystem::path& dir) {
  std::filesystem::path built;
  for (const auto& part : dir) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) == 0) continue;
    int failure = errno;
    struct stat info {};
    if (failure == EEXIST && ::stat(built.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
      failure = ENOTDIR;  // a file stands where a folder must be
    }
    return common::Error(std::strerror(failure));
  }
  // An older installation (or another tool) may have left the folder itself open to others.
  if (::chmod(dir.c_str(), 0700) != 0) return common::Error(std::strerror(errno));
  return common::ok();
}

}  // namespace nemlo_lib::config

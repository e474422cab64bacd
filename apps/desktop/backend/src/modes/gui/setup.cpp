// The windowed set-up, in its fixed order, and the handlers it installs. Best-effort steps (logger,
// stale manifest, login item, provisioning check) log and go on; the data directory and the pool
// are required.
#include "modes/gui/setup.h"

#include <cstdlib>
#include <thread>

#include "common/log.h"
#if __has_include("config.h")
#define NEMLO_HAS_ENTRY 1
#include "autostart.h"
#include "config.h"
#include "logger.h"
#include "modes/gui/host_manifest.h"
#endif
#include "modes/gui/sign_in.h"
#include "sqlite/data_version.h"
#include "sqlite/native.h"
#include "zari/db.h"

namespace nemlo_lib::modes::gui::setup {

namespace {

constexpr std::string_view kTarget = "nemlo_lib::modes::gui::setup";
constexpr std::chrono::seconds kWatchInterval{2};
constexpr std::uint32_t kPoolSize = 4;

void watch(AppHandle& app, const std::string& user_db, const std::string& dictionary_db) {
  auto pool = sqlite::native::create_pool(user_db, dictionary_db, 1);
  if (!pool.ok()) {
    common::log::warn(kTarget, "db watcher not started: {}", pool.error().message());
    return;
  }
  auto connection = (*pool)->get();
  if (!connection.ok()) {
    common::log::warn(kTarget, "db watcher not started: {}", connection.error().message());
    return;
  }
  std::optional<DataVersions> last;
  while (true) {
    auto main_version = sqlite::data_version(connection->get());
    common::Result<std::int64_t> dict_version =
        main_version.ok() ? sqlite::data_version_of(connection->get(), "dict")
                          : common::Result<std::int64_t>(main_version.error());
    if (!dict_version.ok()) {
      common::log::warn(kTarget, "db watcher: {}", dict_version.error().message());
    } else if (observe_reading(last, {*main_version, *dict_version})) {
      common::log::debug(kTarget, "db_changed (data_version ({}, {}))", last->first, last->second);
      (void)app.emit("db_changed", nullptr);
    }
    std::this_thread::sleep_for(kWatchInterval);
  }
}

}  // namespace

std::filesystem::path default_data_dir() {
#ifdef NEMLO_HAS_ENTRY
  return config::app_data_dir();
#else
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/tmp") / ".local/share/nemlo";
#endif
}

shell::CommandHandler command_handler() {
  return {};
}

bool observe_reading(std::optional<DataVersions>& last, DataVersions reading) {
  const bool changed = last && *last != reading;
  last = reading;
  return changed;
}

void spawn_db_watcher(AppHandle& app, std::string user_db, std::string dictionary_db) {
  std::thread([&app, user_db = std::move(user_db), dictionary_db = std::move(dictionary_db)] {
    watch(app, user_db, dictionary_db);
  }).detach();
}

std::optional<DeepLinkPayload> deep_link_payload(const shell::DeepLink& link) {
  if (link.host == "auth") return std::nullopt;
  return DeepLinkPayload{link.url, shell::route_of(link)};
}

void handle_deep_links(AppHandle& app, const std::vector<std::string>& urls) {
  if (urls.empty()) return;
  auto link = shell::parse_deep_link(urls.front());
  if (!link.ok()) {
    common::log::warn(kTarget, "deep link ignored: {}", link.error().message());
    return;
  }
  common::log::info(kTarget, "deep link received: {}", shell::without_query(*link));
  const auto payload = deep_link_payload(*link);
  if (!payload) {
    complete_browser_login(app, *link);
    return;
  }
  if (auto emitted = app.emit("deep_link", payload->to_json()); !emitted.ok()) {
    common::log::error(kTarget, "failed to emit deep_link event: {}", emitted.error().chain());
  }
}

void complete_browser_login(AppHandle& app, const shell::DeepLink& link) {
  const auto params = shell::query_params(link);
  const auto code = params.find("code");
  const auto state = params.find("state");
  if (code == params.end() || state == params.end()) {
    common::log::warn(kTarget, "auth callback missing code/state; dropping");
    return;
  }
  auto pending_state = app.state<PendingLoginState>();
  std::optional<PendingLogin> pending =
      pending_state ? pending_state->take_matching(state->second) : std::nullopt;
  if (!pending) {
    common::log::warn(kTarget, "auth callback without a matching pending login; dropping");
    return;
  }
  auto pool = app.state<ZariPool>();
  if (!pool) {
    common::log::warn(kTarget, "auth callback before the db pool is ready; dropping");
    return;
  }
  start_sign_in_task(app, pool->pool, code->second, std::move(pending->verifier));
}

common::Status run_setup(AppHandle& app) {
  const std::filesystem::path data_dir = app.data_dir();
  std::error_code made;
  std::filesystem::create_directories(data_dir, made);
  if (made) {
    return common::Error("cannot create the data directory " + data_dir.string() + ": " +
                         made.message());
  }
#ifdef NEMLO_HAS_ENTRY
  (void)logger::init("gui");
#endif
  common::log::info(kTarget, "starting");
  // Deep links are delivered through the handler the assembly installed, from here on.
  NEMLO_TRY_ASSIGN(sqlite::DbPool pool, zari::db::init_device(data_dir, kPoolSize));
  common::log::info(kTarget, "data dir {}", data_dir.string());
#ifdef NEMLO_HAS_ENTRY
  if (auto removed = host_manifest::remove_stale(); !removed.ok()) {
    common::log::warn(kTarget, "stale host manifest: {}", removed.error().message());
  }
  if (auto registered = autostart::register_sync_agent_autostart(); !registered.ok()) {
    common::log::warn(kTarget, "autostart registration: {}", registered.error().message());
  } else {
    common::log::info(kTarget, "sync agent login item registered ({})", "com.corvantel.nemlo.sync");
  }
#endif
  app.manage(std::make_shared<ZariPool>(ZariPool{pool}));
  spawn_db_watcher(app, (data_dir / zari::db::kUserDbFile).string(),
                   (data_dir / zari::db::kDictionaryDbFile).string());
  common::log::info(kTarget, "setup complete");
  return common::ok();
}

}  // namespace nemlo_lib::modes::gui::setup

// The windowed set-up, in its fixed order, and the handlers it installs. Best-effort steps (logger,
// stale manifest, login item, provisioning check) log and go on; the data directory and the pool
// are required.
#include "modes/gui/setup.h"

#include <thread>

#include "autostart.h"
#include "commands/dispatch.h"
#include "common/log.h"
#include "config.h"
#include "logger.h"
#include "modes/gui/dictionary_sync.h"
#include "modes/gui/host_manifest.h"
#include "modes/gui/sign_in.h"
#include "modes/gui/sync_events.h"
#include "nemlo/build_settings.h"
#include "shell/opener.h"
#include "sqlite/data_version.h"
#include "sqlite/native.h"
#include "zari/account.h"
#include "zari/db.h"
#include "zari/dict/artifact.h"

namespace nemlo_lib::modes::gui::setup {

namespace {

constexpr std::string_view kTarget = "nemlo_lib::modes::gui::setup";
// The pause after every reading, good or failed, so a commit is announced about two seconds late
// at worst, plus the time the reading takes.
constexpr std::chrono::seconds kWatchInterval{2};
// Connections in the pool that the commands share; the watcher's single connection comes on top of
// these.
constexpr std::uint32_t kPoolSize = 4;

// Polls on a connection of its own because SQLite's data version moves only when some other
// connection commits: this way commits from the window's own pool count as well as those of other
// processes. A failure to open the pool or the connection ends the watcher for this run, with no
// retry, and the window goes on without db_changed events.
void watch(AppHandle& app, const std::string& user_db, const std::string& dictionary_db) {
  auto pool = sqlite::native::create_pool(user_db, dictionary_db, 1);
  if (!pool.ok()) {
    common::log::warn(kTarget, "db watcher not started: {}", pool.error().message());
    return;
  }
  // Held for the whole loop, since data versions can be compared only when the same connection
  // read them.
  auto connection = (*pool)->get();
  if (!connection.ok()) {
    common::log::warn(kTarget, "db watcher not started: {}", connection.error().message());
    return;
  }
  std::optional<DataVersions> last;
  while (true) {
    auto main_version = sqlite::data_version(connection->get());
    // Passes a failed main reading on as the result, so the one check below covers both reads and
    // both values exist when they are dereferenced. After a failure `last` keeps the older pair,
    // and a change made meanwhile still shows at the next good reading.
    common::Result<std::int64_t> dict_version =
        main_version.ok() ? sqlite::data_version_of(connection->get(), "dict")
                          : common::Result<std::int64_t>(main_version.error());
    if (!dict_version.ok()) {
      common::log::warn(kTarget, "db watcher: {}", dict_version.error().message());
    } else if (observe_reading(last, {*main_version, *dict_version})) {
      common::log::debug(kTarget, "db_changed (data_version ({}, {}))", last->first, last->second);
      (void)app.emit("db_changed", nullptr);
    }
    // Several commits within one pause end in a single event, so db_changed says that something
    // changed, not how often.
    std::this_thread::sleep_for(kWatchInterval);
  }
}

}  // namespace

// What the commands need of the window, over its shell and managed state.
class WindowServices final : public commands::Services {
 public:
  explicit WindowServices(AppHandle& app) : app_(app) {}

  common::Status open_url(const std::string& url) override { return shell::open_url(url); }
  // Dereferences the managed state unchecked: PendingLoginState must already be registered, which
  // run_setup does not do itself.
  common::Status start_browser_login() override {
    return gui::start_browser_login(app_, *app_.state<PendingLoginState>());
  }
  std::optional<std::string> pending_login_verifier() override {
    return app_.state<PendingLoginState>()->verifier();
  }
  void clear_pending_login() override { app_.state<PendingLoginState>()->clear(); }
  common::Result<zari::models::account::Account> finish_login(
      const std::string& code, const std::string& verifier) override {
    const sqlite::DbPool pool = app_.state<ZariPool>()->pool;
    NEMLO_TRY(gui::finish_login(app_, pool, code, verifier));
    NEMLO_TRY_ASSIGN(auto account, zari::account::get_account(pool));
    // The sign-in can succeed and still leave no account to read; the caller then gets an error,
    // not an empty account.
    if (!account) return common::Error("no account after signing in");
    return std::move(*account);
  }
  void prepare_update() override { autostart::bootout_sync_agent(); }
  nlohmann::ordered_json dictionary_sync_status() override {
    return zari::sync::status::to_json(dictionary_sync::status(app_));
  }
  void start_dictionary_sync() override { dictionary_sync::start(app_); }
  void start_card_sync() override {
    sync_events::spawn_card_sync(app_, app_.state<ZariPool>()->pool);
  }
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    (void)app_.emit_text(event, payload.dump(-1, ' ', true));
  }

 private:
  AppHandle& app_;
};

// The commands' context, made on the first command (after the set-up registered the pool).
struct CommandContext {
  CommandContext(AppHandle& app, sqlite::DbPool pool)
      : services(app),
        context{app.runtime(), std::move(pool), services, web_base_url(),
                std::string(nemlo::build::kVersion)} {}
  // Must stay declared before `context`: members are initialised in declaration order, and the
  // initialiser of `context` uses `services`.
  WindowServices services;
  commands::Context context;
};

std::filesystem::path default_data_dir() {
  return config::app_data_dir();
}

// The handler keeps no state of its own; the context lives in the app's managed state and later
// commands find it there. A command that arrives before run_setup has registered the pool gets
// false and creates nothing, so a later one can still build the context.
shell::CommandHandler command_handler() {
  return [](shell::App& app, shell::Invoke invoke, shell::Responder responder) {
    auto context = app.state<CommandContext>();
    if (!context) {
      auto pool = app.state<ZariPool>();
      if (!pool) return false;
      context = std::make_shared<CommandContext>(app, pool->pool);
      app.manage(context);
    }
    return commands::dispatch(context->context, invoke.cmd, commands::Json(std::move(invoke.args)),
                              [responder](bool ok, std::string json_text) {
                                responder.settle_text(ok, std::move(json_text));
                              });
  };
}

// Stores every reading and reports whether it differs from the one before. From an empty `last`,
// (5, 3) gives false as there is nothing to compare, (5, 3) again gives false, and (5, 4) gives
// true because either number is enough.
bool observe_reading(std::optional<DataVersions>& last, DataVersions reading) {
  const bool changed = last && *last != reading;
  last = reading;
  return changed;
}

// The thread is detached and its loop has no exit, while `app` is captured by reference: `app` has
// to outlive the thread. The paths are moved in, so they do not depend on the caller.
void spawn_db_watcher(AppHandle& app, std::string user_db, std::string dictionary_db) {
  std::thread([&app, user_db = std::move(user_db), dictionary_db = std::move(dictionary_db)] {
    watch(app, user_db, dictionary_db);
  }).detach();
}

// None marks a sign-in return, which handle_deep_links sends to complete_browser_login so that its
// code is not emitted to the interface.
std::optional<DeepLinkPayload> deep_link_payload(const shell::DeepLink& link) {
  if (shell::is_sign_in_return(link)) return std::nullopt;
  return DeepLinkPayload{link.url, shell::route_of(link)};
}

// Only the first link is handled; further ones in the same call are dropped without a log line.
void handle_deep_links(AppHandle& app, const std::vector<std::string>& urls) {
  if (urls.empty()) return;
  auto link = shell::parse_deep_link(urls.front());
  if (!link.ok()) {
    common::log::warn(kTarget, "deep link ignored: {}", link.error().message());
    return;
  }
  // Logged without the query, because a sign-in return carries its code and state there.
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
  // A link with the wrong state leaves the pending sign-in in place, so a stray link cannot cancel
  // the real one. A match removes it, so each sign-in completes at most once.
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
  // Comes first because the log file and the databases live under this directory.
  if (auto made = config::create_private_dirs(data_dir); !made.ok()) {
    return std::move(made).error().context("cannot create the data directory " + data_dir.string());
  }
  (void)logger::init("gui");
  common::log::info(kTarget, "starting");
  // Deep links are delivered through the handler the assembly installed, from here on.
  NEMLO_TRY_ASSIGN(sqlite::DbPool pool, zari::db::init_device(data_dir, kPoolSize));
  common::log::info(kTarget, "data dir {}", data_dir.string());
  if (auto removed = host_manifest::remove_stale(); !removed.ok()) {
    common::log::warn(kTarget, "stale host manifest: {}", removed.error().message());
  }
  if (auto registered = autostart::register_sync_agent_autostart(); !registered.ok()) {
    common::log::warn(kTarget, "autostart registration: {}", registered.error().message());
  } else {
    common::log::info(kTarget, "sync agent login item registered ({})", "com.corvantel.nemlo.sync");
  }
  // From here on commands are dispatched and sign-in returns can complete; both look the pool up
  // in the managed state.
  app.manage(std::make_shared<ZariPool>(ZariPool{pool}));
  spawn_db_watcher(app, (data_dir / zari::db::kUserDbFile).string(),
                   (data_dir / zari::db::kDictionaryDbFile).string());
  // Stays true when the check fails, so an unreadable state neither starts a sync nor shows the
  // dictionary as missing.
  bool provisioned = true;
  if (auto checked = zari::dict::artifact::is_provisioned(pool); !checked.ok()) {
    common::log::warn(kTarget, "provisioning check: {}", checked.error().message());
  } else {
    provisioned = *checked;
  }
  // Registered before start(), which receives only `app` and needs the status and running flag
  // kept in this object.
  app.manage(std::make_shared<dictionary_sync::DictionarySync>(
      zari::sync::status::DictionarySyncStatus::initial(provisioned)));
  if (!provisioned) {
    common::log::info(kTarget, "dictionary not provisioned; starting sync");
    dictionary_sync::start(app);
  }
  common::log::info(kTarget, "setup complete");
  return common::ok();
}

}  // namespace nemlo_lib::modes::gui::setup

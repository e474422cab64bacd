// The headless modes and the order of one sync pass.
//
// Invariants: the logger is started before anything else can log (its data directory lookup is
// the first panic point); the pool is opened once per process; the agent's ticks follow
// run_ticks (modes/agent_ticks.h).
#include "modes/sync.h"

#include <fmt/format.h>

#include <asio/steady_timer.hpp>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "autostart.h"
#include "common/crash_report.h"
#include "common/log.h"
#include "common/runtime.h"
#include "config.h"
#include "logger.h"
#include "modes/agent_ticks.h"
#include "nemlo/build_settings.h"
#include "zari/sync/dictionaries.h"
#include "zari/sync/flashcards.h"
#include "zari/sync/mod.h"

namespace nemlo_lib::modes::sync {
namespace {

constexpr const char* kTarget = "nemlo_lib::modes::sync";

// Ends the process at once with `code`, once queued crash reports are sent (at most 2 s). Static
// destructors do not run: threads of the libraries may still be waiting on what they would destroy.
[[noreturn]] void exit_now(int code) {
  common::crash_report::current().flush(std::chrono::seconds(2));
  std::_Exit(code);
}

// The runtime with the default number of workers, or the reason it could not be built.
common::Result<std::unique_ptr<common::Runtime>> build_runtime() {
  try {
    return std::make_unique<common::Runtime>(std::max(1u, std::thread::hardware_concurrency()));
  } catch (const std::exception& failure) {
    return common::Error(failure.what());
  }
}

common::Task<common::Status> once_task() {
  auto pool = open_pool();
  if (!pool.ok()) co_return std::move(pool).error();
  run_pass(*pool, log_progress);
  co_return common::ok();
}

common::Task<common::Status> agent_task() {
  auto opened = open_pool();
  if (!opened.ok()) co_return std::move(opened).error();
  const zari::db::DbPool pool = std::move(opened).value();

  // Held for the agent's life, so that an update can stop exactly this process.
  std::optional<autostart::AgentPidFile> pid_file;
  if (auto acquired = autostart::AgentPidFile::acquire(config::app_data_dir()); acquired.ok()) {
    pid_file.emplace(std::move(acquired).value());
  } else {
    common::log::warn(kTarget, "sync agent pid file: {}", acquired.error().message());
  }

  asio::steady_timer timer(co_await asio::this_coro::executor);
  co_await run_ticks(timer, agent_period(), [&pool] {
    common::log::info(kTarget, "sync agent tick");
    run_pass(pool, drop_progress);
    common::log::info(kTarget, "sync agent tick complete");
  });
  co_return common::ok();  // not reached: the ticks have no end
}

// A positive number of milliseconds from a development build's environment, or none.
std::optional<std::chrono::milliseconds> test_duration(const char* name) {
  if (!nemlo::build::kDevelopmentBuild) return std::nullopt;
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  char* end = nullptr;
  const long long ms = std::strtoll(value, &end, 10);
  if (end == value || *end != '\0' || ms <= 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

}  // namespace

std::chrono::milliseconds agent_period() {
  return test_duration("NEMLO_TEST_AGENT_INTERVAL_MS").value_or(kAgentPeriod);
}

common::Result<zari::db::DbPool> open_pool() {
  const auto dir = config::app_data_dir();
  NEMLO_TRY(config::create_private_dirs(dir).context(
      fmt::format("cannot create data dir {}", dir.string())));
  zari::db::InitOptions options;
  // Tests of a pool that cannot open need not wait the full time for it.
  if (auto timeout = test_duration("NEMLO_TEST_POOL_TIMEOUT_MS")) {
    options.pool.connection_timeout = *timeout;
  }
  return zari::db::init_device(dir, 1, options);
}

void log_progress(zari::sync::SyncProgress progress) {
  common::log::info(kTarget, "sync progress: {}", progress);
}

void drop_progress(zari::sync::SyncProgress) {}

void run_pass(const zari::db::DbPool& pool, const zari::sync::ProgressSink& sink) {
  // Each half ends with its own spool flush; one more here would send a batch that just failed
  // again within the same pass.
  zari::sync::sync_flashcards(pool, sink);
  zari::sync::sync_dictionaries(pool, sink);
}

void run_sync_once() {
  (void)logger::init("sync-once");  // without a file log the pass still runs
  common::log::info(kTarget, "sync once starting");
  auto runtime = build_runtime();
  if (!runtime.ok()) {
    common::log::error(kTarget, "sync once runtime: {}", runtime.error().message());
    exit_now(1);
  }
  common::Status outcome = common::block_on(**runtime, once_task());
  if (!outcome.ok()) {
    common::log::error(kTarget, "sync once failed: {}", outcome.error().message());
    exit_now(1);
  }
  common::log::info(kTarget, "sync once complete");
  runtime->reset();
}

void run_sync_agent() {
  (void)logger::init("sync-agent");
  common::log::info(kTarget, "sync agent starting");
  auto runtime = build_runtime();
  if (!runtime.ok()) {
    common::log::error(kTarget, "sync agent runtime: {}", runtime.error().message());
    exit_now(1);
  }
  common::Status outcome = common::block_on(**runtime, agent_task());
  // The loop has no exit: only the pool can end the task.
  common::log::error(kTarget, "sync agent db init: {}",
                     outcome.ok() ? std::string("ended") : outcome.error().message());
  exit_now(1);
}

}  // namespace nemlo_lib::modes::sync

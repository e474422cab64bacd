// The dictionary-sync driver. A run is a task on the runtime: the dictionary half of a sync pass,
// then, when it deferred to another provisioner, the wait for that process.
#include "modes/gui/dictionary_sync.h"

#include <atomic>
#include <chrono>
#include <memory>

#include "common/log.h"
#include "common/runtime.h"
#include "zari/dict/artifact.h"
#include "zari/sync/dictionaries.h"
#include "zari/sync/lease.h"

namespace nemlo_lib::modes::gui::dictionary_sync {

namespace {

// Runs at most one dictionary sync at a time and keeps the status that the interface reads.
// start() claims the running flag and spawns run(), whose progress values pass through apply()
// into the status and out as events. The run gives the flag back through finish(), either right
// after the pass or after the wait for another process. The flag stays set during that wait, so a
// start() in the meantime does nothing.
constexpr std::string_view kTarget = "nemlo_lib::modes::gui::dictionary_sync";
constexpr std::chrono::seconds kPollInterval{2};

using zari::sync::SyncProgress;

// Waits for the process that holds the lease: done when it installed, a new run when it let the
// lease lapse.
common::Task<void> wait_for_other_provisioner(AppHandle* app, sqlite::DbPool pool) {
  while (true) {
    co_await common::sleep(kPollInterval);
    auto provisioned = zari::dict::artifact::is_provisioned(pool);
    if (!provisioned.ok()) {
      common::log::warn(kTarget, "provisioning check: {}", provisioned.error().message());
      // A failed check says nothing about the other process, so the run keeps its flag and asks
      // again 2 s later.
      continue;
    }
    // Asked before the lease: once the install is done the lease may be gone too, and looking at
    // the lease first would take that success for a lapse.
    if (*provisioned) {
      common::log::info(kTarget, "dictionary artifact provisioned by another process");
      // This process installed nothing itself, so the completion is folded in by hand. It comes
      // before finish(), while no new run can have reset the status.
      apply(*app, SyncProgress::DictCompleted{"all", zari::sync::SyncType::Snapshot});
      finish(*app);
      co_return;
    }
    auto held = zari::sync::lease_held(pool);
    if (!held.ok()) {
      common::log::warn(kTarget, "lease check: {}", held.error().message());
      continue;
    }
    if (*held) continue;
    common::log::info(kTarget, "provisioning lease lapsed without an install; taking over");
    // start() refuses while the flag is set, so it has to be cleared first.
    finish(*app);
    start(*app);
    co_return;
  }
}

// The pool is taken by value because the coroutine outlives the call that made it; the app is only
// pointed to and must outlive the task.
common::Task<void> run(AppHandle* app, sqlite::DbPool pool) {
  // Shared with the sink, which holds its own copy of the pointer, so both see the same flag.
  auto deferred = std::make_shared<std::atomic<bool>>(false);
  const zari::sync::ProgressSink sink = [app, deferred](SyncProgress progress) {
    if (progress.as<SyncProgress::DictDeferred>()) deferred->store(true);
    apply(*app, progress);
  };
  zari::sync::sync_dictionaries(pool, sink);
  if (!deferred->load()) {
    finish(*app);
    co_return;
  }
  co_await wait_for_other_provisioner(app, std::move(pool));
}

}  // namespace

void start(AppHandle& app) {
  auto driver = app.state<DictionarySync>();
  auto pool = app.state<ZariPool>();
  if (!driver || !pool) return;
  {
    std::lock_guard lock(driver->mutex);
    if (driver->running) {
      common::log::info(kTarget, "dictionary sync already running; not starting another");
      return;
    }
    // Tested and set under one lock, so of two simultaneous callers only one gets to spawn a run.
    driver->running = true;
    driver->status_.start_run();
  }
  common::spawn(app.runtime(), run(&app, pool->pool), "dictionary sync");
}

void apply(AppHandle& app, const SyncProgress& progress) {
  auto driver = app.state<DictionarySync>();
  if (!driver) return;
  std::string payload;
  {
    std::lock_guard lock(driver->mutex);
    // A value that changes nothing sends no event. The text is made under the lock and emitted
    // after it is released.
    if (!zari::sync::status::fold_progress(driver->status_, progress)) return;
    payload = zari::sync::status::to_json_text(driver->status_);
  }
  (void)app.emit_text("dictionary_sync_status", payload);
}

void finish(AppHandle& app) {
  if (auto driver = app.state<DictionarySync>()) {
    std::lock_guard lock(driver->mutex);
    driver->running = false;
  }
}

zari::sync::status::DictionarySyncStatus status(AppHandle& app) {
  auto driver = app.state<DictionarySync>();
  if (!driver) return zari::sync::status::DictionarySyncStatus::initial(true);
  std::lock_guard lock(driver->mutex);
  return driver->status_;
}

}  // namespace nemlo_lib::modes::gui::dictionary_sync

// The window's dictionary-sync driver: one run at a time, its progress folded into the status the
// interface shows (pushed as "dictionary_sync_status" whenever a value updates it), and, while
// another process holds the provisioning lease, a wait that polls every 2 s and takes over when the
// lease lapses without an install.
//
// Thread-safety: DictionarySync is a short lock around the status and the running flag, never held
// across a database call, a network call or an event; every function may run on any thread.
#pragma once

#include <mutex>

#include "modes/gui/mod.h"
#include "zari/sync/progress.h"
#include "zari/sync/status.h"

namespace nemlo_lib::modes::gui::dictionary_sync {

class DictionarySync {
 public:
  explicit DictionarySync(zari::sync::status::DictionarySyncStatus status)
      : status_(std::move(status)) {}

  std::mutex mutex;  // guards the two fields below
  zari::sync::status::DictionarySyncStatus status_;
  bool running = false;
};

// Starts a run unless one is running or waiting.
void start(AppHandle& app);
// The run's progress sink: folds the value into the status and emits the status if it applied.
void apply(AppHandle& app, const zari::sync::SyncProgress& progress);
// Clears the running flag.
void finish(AppHandle& app);
// A copy of the status (provisioned and idle when the driver is not registered yet).
zari::sync::status::DictionarySyncStatus status(AppHandle& app);

}  // namespace nemlo_lib::modes::gui::dictionary_sync

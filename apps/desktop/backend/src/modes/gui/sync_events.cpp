// The window's card-sync task and its event sink.
#include "modes/gui/sync_events.h"

#include "common/log.h"
#include "common/runtime.h"
#include "zari/sync/flashcards.h"

namespace nemlo_lib::modes::gui::sync_events {

namespace {

// Runs a card sync as a blocking task on the app's runtime and turns its progress into window
// events: spawn_card_sync gives sync_flashcards a sink that hands each value to
// emit_cards_progress.
constexpr std::string_view kTarget = "nemlo_lib::modes::gui::sync_events";

using zari::sync::SyncProgress;

}  // namespace

void emit_cards_progress(AppHandle& app, const SyncProgress& progress) {
  if (progress.as<SyncProgress::CardsStarted>()) {
    (void)app.emit_text("cards_sync_started", kEmptyPayloadJson);
  } else if (progress.as<SyncProgress::CardsCompleted>()) {
    (void)app.emit_text("cards_sync_completed", kEmptyPayloadJson);
  } else if (!progress.as<SyncProgress::CardsPulled>()) {
    // CardsPulled was let through above without an event, so only progress of another kind ends up
    // here.
    common::log::warn(kTarget, "dictionary progress on the cards sync channel: {}",
                      zari::sync::to_debug_string(progress));
  }
}

void spawn_card_sync(AppHandle& app, sqlite::DbPool pool) {
  // The pool moves into the task; app is captured by reference and has to outlive it.
  common::spawn_blocking(app.runtime(), [&app, pool = std::move(pool)] {
    const zari::sync::ProgressSink sink = [&app](SyncProgress progress) {
      emit_cards_progress(app, progress);
    };
    zari::sync::sync_flashcards(pool, sink);
  });
}

}  // namespace nemlo_lib::modes::gui::sync_events

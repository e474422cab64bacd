// Card sync in the window: the card, settings and event-spool part of a sync pass as a detached
// task, whose card progress becomes the events "cards_sync_started" and "cards_sync_completed".
#pragma once

#include "modes/gui/mod.h"
#include "zari/sync/progress.h"

namespace nemlo_lib::modes::gui::sync_events {

// The payload of both events: {}.
struct EmptyPayload {};
inline constexpr const char* kEmptyPayloadJson = "{}";

// The card-sync task's progress sink.
void emit_cards_progress(AppHandle& app, const zari::sync::SyncProgress& progress);

// Starts the card-sync task on the runtime; nobody waits for it.
void spawn_card_sync(AppHandle& app, sqlite::DbPool pool);

}  // namespace nemlo_lib::modes::gui::sync_events

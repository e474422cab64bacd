// The card part of a sync pass: cards, reviews, trained scheduler parameters and settings brought
// in step with the backend, each failing area reported, the caller's sink told where it stands.
//
// The pass never fails its caller and keeps nothing in memory between runs; what carries over
// (cursors, sync marks) lives in user.db. Nothing serialises passes: two may run at once, in one
// process or two, and the optimistic marks and idempotent merges keep that correct.
#pragma once

#include "sqlite/pool.h"
#include "zari/sync/progress.h"

namespace zari::sync {

// CardsStarted, the card steps (reported under "cards"), the settings merge (under "settings"),
// CardsCompleted whatever happened, then the event-spool flush.
void sync_flashcards(const sqlite::DbPool& pool, const ProgressSink& sink);

}  // namespace zari::sync

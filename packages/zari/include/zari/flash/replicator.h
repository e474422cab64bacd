// Single-card pushes run right after a local edit (in detached work of common::background) and
// the optimistic sync mark they and the push worker share.
//
// A card is marked synced only while its `updated_at` is still that of the copy that was pushed,
// so an edit made while the request was in flight keeps the card to push. Without an account
// every push succeeds at once and sends nothing. Every function may run on any thread, several at
// once.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/time.h"
#include "sqlite/pool.h"
#include "zari/models/card.h"
#include "zari/sync/progress.h"

namespace zari::flash::replicator {

// Sets `synced_at` to `time` on the card's row only while its `updated_at` is the pushed one.
common::Status mark_card_synced(const sqlite::DbPool& pool, const models::card::Card& card,
                                common::Time time);
// Creates the new card on the server and marks it synced.
common::Status push_created_card(const sqlite::DbPool& pool, models::card::Card card);
// Sends the changed card to the server and marks it synced.
common::Status push_updated_card(const sqlite::DbPool& pool, models::card::Card card);
// Deletes the card on the server (404 counts as done), then removes the local row.
common::Status push_deleted_card(const sqlite::DbPool& pool, std::string card_id);
// Runs the review push with the stored account's token.
common::Status push_dirty_reviews(const sqlite::DbPool& pool);

// The card and review steps of a sync pass: push cards, pull cards and store the card cursor,
// tell the sink CardsPulled, push reviews, pull reviews and store the review cursor, pull the
// trained parameters. The first failing step ends it with its error; without an account it does
// nothing and succeeds.
common::Status sync_cards(const sqlite::DbPool& pool, const sync::ProgressSink& sink);

}  // namespace zari::flash::replicator

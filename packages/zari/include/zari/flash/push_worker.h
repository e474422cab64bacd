// The card push of a sync pass: every card of the signed-in user still to push (`synced_at` NULL)
// goes to the backend, one request per card, deletions first.
//
// A card the server refuses is logged and left to push. The worker fails when listing the cards
// fails, or at the first request that gets no answer (the backend unreachable or silent): the cards
// not yet accepted wait for the next run. The worker keeps no state between runs; several may run
// at once (marks are optimistic).
#pragma once

#include <string_view>
#include <vector>

#include "common/error.h"
#include "sqlite/pool.h"
#include "zari/models/card.h"

namespace zari::flash::push_worker {

// Pushes every card to push with the account's token; the error of the listing, or the first
// request that got no answer.
common::Status run(const sqlite::DbPool& pool, std::string_view token);
// The current user's cards with a NULL `synced_at`, soft-deleted ones included; none for a guest.
common::Result<std::vector<models::card::Card>> list_cards_to_push(const sqlite::DbPool& pool);

}  // namespace zari::flash::push_worker

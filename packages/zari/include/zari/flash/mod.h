// The card store: cards made from dictionary entries, read, re-noted, soft-deleted, listed and
// searched. Every change is written to user.db at once with `synced_at` NULL, so that the next
// push sends it; nothing here waits for the network.
//
// Cards belong to the user of the stored account row; without one they are guest cards
// (`user_id` NULL). Each operation takes pooled connections one at a time (never two at once) and
// may run concurrently from any thread or task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "sqlite/pagination.h"
#include "sqlite/pool.h"
#include "zari/models/card.h"

namespace zari::flash {

using models::card::CardStatus;
using models::card::ZariCard;

// A new learning card, due now, for the entry with this id; records "card.create".
common::Result<ZariCard> create_card_from_entry(const sqlite::DbPool& pool,
                                                std::string_view entry_id,
                                                std::string_view target_lang,
                                                const models::card::OriginalContext& context);

// The card with this id, whoever owns it, deleted or not; "Record not found" otherwise.
common::Result<ZariCard> get_card(const sqlite::DbPool& pool, std::string_view card_id);

// Replaces the notes (absent clears them); the database refuses more than 500 characters.
common::Result<ZariCard> update_card(const sqlite::DbPool& pool,
                                     const models::card::CardInput& input);

// Soft-deletes the card with this id (sets `deleted_at`, keeps `updated_at`).
common::Status delete_card(const sqlite::DbPool& pool, std::string_view card_id);

// Soft-deletes every live card of the current user (or guest) for the entry, one by one.
common::Status delete_card_by_entry_id(const sqlite::DbPool& pool, std::string_view entry_id);

// One page (default 1, 20 per page) of the current user's live cards, newest first; with a
// non-empty search text only cards whose entry headword matches it as a prefix phrase.
common::Result<sqlite::pagination::Page<ZariCard>> paginate_cards(
    const sqlite::DbPool& pool, const std::optional<std::string>& search,
    std::optional<CardStatus> status, std::optional<std::int32_t> page,
    std::optional<std::int32_t> per_page);

}  // namespace zari::flash

// The card-store operations run for the server and the sign-in rather than for a UI command:
// writing a pulled server card into `cards` (new or over a local row), removing a card for good
// once its delete is settled, and handing guest cards and reviews to the signed-in user.
//
// A card written from the server is synced on arrival (`synced_at` equals its `updated_at`), so no
// push picks it up. Each operation takes one pooled connection for its duration; any thread may
// call them.
#pragma once

#include <string_view>

#include "common/error.h"
#include "darurored/api/types/cards.h"
#include "sqlite/pool.h"
#include "zari/models/card.h"

namespace zari::flash {

// Inserts the server card for the current user (a guest row without an account); fails on an id
// that is already stored, writing nothing.
common::Result<models::card::Card> create_card_from_kesto_card(const sqlite::DbPool& pool,
                                                               darurored::api::types::Card card);
// Overwrites the local row of the server card's id; a column the server leaves empty keeps its
// local value. "Record not found" when no row has that id.
common::Result<models::card::Card> update_card_from_kesto_card(const sqlite::DbPool& pool,
                                                               darurored::api::types::Card card);
// Removes the card's row for good (an unknown id is no error); its reviews stay.
common::Status hard_delete_card(const sqlite::DbPool& pool, std::string_view card_id);
// Gives every guest card and review to the stored account's user in one transaction; nothing to
// do without an account.
common::Status assign_guest_data_to_current_user(const sqlite::DbPool& pool);

// The local row a server card becomes, owned by `user_id`; `deleted_at` taken over only when
// `keep_deleted_at` is set (an insert never stores it).
models::card::Card local_card_from_server(darurored::api::types::Card card,
                                          std::optional<std::string> user_id, bool keep_deleted_at);

}  // namespace zari::flash

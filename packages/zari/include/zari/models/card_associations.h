// The join of cards with their dictionary entries: the card views (ZariCard) that the interface
// receives. Runs on the caller's connection, inside or outside its transaction; thread-safety as
// the connection.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "common/error.h"
#include "sqlite/connection.h"
#include "zari/models/card.h"
#include "zari/models/entry.h"

namespace zari::models::card {

// The view of a card and its entry (the entry's id, own card marker and unshown parts dropped).
ZariCard make_zari_card(Card card, const entry::ZariEntry& entry);

// The card with its entry; "Record not found" when the entry is not in the dictionary.
common::Result<ZariCard> load_associations(sqlite::Connection& connection, Card card);

// The cards with their entries, in card order; a card whose entry is missing is left out. The
// entries are read in one query and built in one call.
common::Result<std::vector<ZariCard>> load_associations_for_cards(sqlite::Connection& connection,
                                                                  std::vector<Card> cards);
// Views read without their entries (queries::cards::due_learning_views_unordered) with the
// entries joined, in the order of `order` (positions in `views`, each named at most once); a view
// whose entry is missing is left out. Fails when a position is out of the list or named twice.
common::Result<std::vector<ZariCard>> load_associations_for_views(
    sqlite::Connection& connection, std::vector<ZariCard> views,
    std::span<const std::size_t> order);

}  // namespace zari::models::card

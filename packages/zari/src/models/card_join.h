// The card join with the entry loaders passed in, so that tests can stand in for the dictionary
// store. Private to the library and its tests.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "zari/models/card_associations.h"

namespace zari::models::card {

struct EntryLoaders {
  std::function<common::Result<entry::ZariEntry>(sqlite::Connection&, std::int64_t)> one;
  std::function<common::Result<std::vector<entry::ZariEntry>>(sqlite::Connection&,
                                                              const std::vector<entry::Entry>&)>
      many;
};

common::Result<ZariCard> load_associations_with(sqlite::Connection& connection, Card card,
                                                const EntryLoaders& loaders);
common::Result<std::vector<ZariCard>> load_associations_for_cards_with(
    sqlite::Connection& connection, std::vector<Card> cards, const EntryLoaders& loaders);
// `order`: positions in `views`; fails when one is out of the list or named twice.
common::Result<std::vector<ZariCard>> load_associations_for_views_with(
    sqlite::Connection& connection, std::vector<ZariCard> views, std::span<const std::size_t> order,
    const EntryLoaders& loaders);

}  // namespace zari::models::card

// The card join: entry rows found by the cards' entry UUIDs in the attached dictionary, their
// views built by the dictionary store, and one card view per card.
//
// Invariants: each distinct entry of a list is looked up, viewed and serialised once, in
// statements below SQLite's variable limit; the result keeps the order of the cards, duplicates
// included.
#include "zari/models/card_associations.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "models/card_join.h"
#include "queries/sql.h"
#include "zari/dict/entry_rows.h"
#include "zari/dict/entry_source.h"

namespace zari::models::card {
namespace {

const EntryLoaders& dictionary_loaders() {
  static const EntryLoaders loaders{dict::entry_source::load_entry_view,
                                    dict::entry_source::load_entry_views};
  return loaders;
}

std::string select_entries(std::string_view condition) {
  return fmt::format("SELECT {} FROM entries WHERE {}", dict::kEntryColumns, condition);
}

}  // namespace

namespace {

// The entry's part of every card of that entry, serialised once and shared by those cards.
SharedEntryFields entry_fields(const entry::ZariEntry& entry) {
  nlohmann::ordered_json json;
  entry::to_json(json, entry);
  return std::make_shared<const CardEntryFields>(
      CardEntryFields{entry.lang, entry.headword, std::move(json["inflections"]),
                      std::move(json["senses"]), std::move(json["pronunciations"])});
}

}  // namespace

ZariCard make_zari_card(Card card, const entry::ZariEntry& entry) {
  return ZariCard::from(std::move(card), entry_fields(entry));
}

common::Result<ZariCard> load_associations_with(sqlite::Connection& connection, Card card,
                                                const EntryLoaders& loaders) {
  NEMLO_TRY_ASSIGN(entry::Entry row,
                   connection.query_one(select_entries("entries.uuid = ? LIMIT ?"),
                                        dict::read_entry_row, card.entry_id, std::int64_t{1}));
  NEMLO_TRY_ASSIGN(entry::ZariEntry view, loaders.one(connection, row.id));
  return make_zari_card(std::move(card), view);
}

namespace {

common::Status check_order(std::span<const std::size_t> order, std::size_t cards) {
  std::vector<bool> named(cards, false);
  for (std::size_t at : order) {
    if (at >= cards || named[at]) {
      return common::Error(fmt::format("card order names card {} of a list of {} {}", at, cards,
                                       at < cards ? "twice" : "(out of it)"));
    }
    named[at] = true;
  }
  return common::ok();
}

// The distinct entries of a list of cards, and for each card the position of its entry among
// them. Many cards share an entry: a hash map finds them without sorting every card's id.
struct DistinctEntries {
  std::unordered_map<std::string_view, std::uint32_t> slot_of_id;  // views into the cards' ids
  std::vector<std::string> ids;
  std::vector<std::uint32_t> slot_of_card;
};

DistinctEntries distinct_entries(const std::vector<ZariCard>& cards) {
  DistinctEntries found;
  found.slot_of_card.reserve(cards.size());
  for (const ZariCard& c : cards) {
    const auto next = static_cast<std::uint32_t>(found.ids.size());
    auto [at, added] = found.slot_of_id.try_emplace(c.entry_id, next);
    if (added) found.ids.push_back(c.entry_id);
    found.slot_of_card.push_back(at->second);
  }
  return found;
}

// Each distinct entry looked up, viewed and serialised once, in statements that stay below
// SQLite's variable limit; an entry not in the dictionary keeps a null slot.
common::Result<std::vector<SharedEntryFields>> load_entry_fields(sqlite::Connection& connection,
                                                                 const DistinctEntries& entries,
                                                                 const EntryLoaders& loaders) {
  std::vector<std::string> sorted = entries.ids;
  std::sort(sorted.begin(), sorted.end());
  std::vector<SharedEntryFields> fields(entries.ids.size());
  NEMLO_TRY(
      queries::sql::for_each_in_list_run(sorted, [&](auto first, auto last) -> common::Status {
        queries::sql::Query query;
        query.params.assign(first, last);
        query.sql = select_entries(
            queries::sql::in_list("entries.uuid", static_cast<std::size_t>(last - first)));
        NEMLO_TRY_ASSIGN(std::vector<entry::Entry> rows,
                         queries::sql::query_all(connection, query, dict::read_entry_row));
        NEMLO_TRY_ASSIGN(std::vector<entry::ZariEntry> views, loaders.many(connection, rows));
        for (const entry::ZariEntry& view : views) {
          auto slot = entries.slot_of_id.find(view.id);
          if (slot != entries.slot_of_id.end()) fields[slot->second] = entry_fields(view);
        }
        return common::ok();
      }));
  return fields;
}

// Moves views[order[i]] to place i, for an order that names every view once: one move per view
// (one more per cycle of the permutation), following each cycle from a place not yet filled; a
// view already in its place is not moved (the cards' own order moves none).
void permute_in_place(std::vector<ZariCard>& views, std::span<const std::size_t> order) {
  std::vector<bool> filled(views.size(), false);
  for (std::size_t start = 0; start < views.size(); ++start) {
    if (filled[start] || order[start] == start) continue;
    ZariCard first = std::move(views[start]);
    std::size_t at = start;
    while (order[at] != start) {
      filled[at] = true;
      views[at] = std::move(views[order[at]]);
      at = order[at];
    }
    filled[at] = true;
    views[at] = std::move(first);
  }
}

}  // namespace

common::Result<std::vector<ZariCard>> load_associations_for_views_with(
    sqlite::Connection& connection, std::vector<ZariCard> views, std::span<const std::size_t> order,
    const EntryLoaders& loaders) {
  NEMLO_TRY(check_order(order, views.size()));
  // Its keys view the views' entry ids: used up before the views are moved below.
  const DistinctEntries entries = distinct_entries(views);
  NEMLO_TRY_ASSIGN(const std::vector<SharedEntryFields> fields,
                   load_entry_fields(connection, entries, loaders));
  if (order.size() == views.size()) {
    // Every view named: reordered where they lie, as a second list of them all (tens of megabytes
    // for a large queue, fresh memory on every call) costs more than the moves.
    for (std::size_t at = 0; at < views.size(); ++at) {
      views[at].entry = fields[entries.slot_of_card[at]];  // null for now: no entry
    }
    permute_in_place(views, order);
    std::erase_if(views, [](const ZariCard& view) { return view.entry == nullptr; });
    return views;
  }
  std::vector<ZariCard> joined;
  joined.reserve(order.size());
  for (std::size_t at : order) {
    const SharedEntryFields& entry = fields[entries.slot_of_card[at]];
    if (!entry) continue;
    views[at].entry = entry;
    joined.push_back(std::move(views[at]));
  }
  return joined;
}

common::Result<std::vector<ZariCard>> load_associations_for_cards_with(
    sqlite::Connection& connection, std::vector<Card> cards, const EntryLoaders& loaders) {
  std::vector<ZariCard> views;
  views.reserve(cards.size());
  for (Card& card : cards) views.push_back(ZariCard::from(std::move(card), no_entry_fields()));
  std::vector<std::size_t> in_card_order(views.size());
  std::iota(in_card_order.begin(), in_card_order.end(), std::size_t{0});
  return load_associations_for_views_with(connection, std::move(views), in_card_order, loaders);
}

common::Result<ZariCard> load_associations(sqlite::Connection& connection, Card card) {
  return load_associations_with(connection, std::move(card), dictionary_loaders());
}

common::Result<std::vector<ZariCard>> load_associations_for_cards(sqlite::Connection& connection,
                                                                  std::vector<Card> cards) {
  return load_associations_for_cards_with(connection, std::move(cards), dictionary_loaders());
}

common::Result<std::vector<ZariCard>> load_associations_for_views(
    sqlite::Connection& connection, std::vector<ZariCard> views,
    std::span<const std::size_t> order) {
  return load_associations_for_views_with(connection, std::move(views), order,
                                          dictionary_loaders());
}

}  // namespace zari::models::card

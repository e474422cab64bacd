// The card join: entry rows found by the cards' entry UUIDs in the attached dictionary, their
// views built by the dictionary store, and one card view per card.
//
// Invariants: each distinct entry of a list is looked up, viewed and serialised once, in
// statements below SQLite's variable limit; the result keeps the order of the cards, duplicates
// included.
#include "zari/models/card_associations.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_set>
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

common::Result<std::vector<ZariCard>> load_associations_for_cards_with(
    sqlite::Connection& connection, std::vector<Card> cards, std::span<const std::size_t> order,
    const EntryLoaders& loaders) {
  std::vector<bool> named(cards.size(), false);
  for (std::size_t at : order) {
    if (at >= cards.size() || named[at]) {
      return common::Error(fmt::format("card order names card {} of a list of {} {}", at,
                                       cards.size(), at < cards.size() ? "twice" : "(out of it)"));
    }
    named[at] = true;
  }
  // Each entry is looked up, viewed and serialised once, however many cards it has; the lookup
  // runs in statements that stay below SQLite's variable limit.
  // Many cards share an entry: a hash set finds the distinct ids without sorting every card's.
  std::unordered_set<std::string_view> seen;
  std::vector<std::string> entry_ids;
  for (const Card& c : cards) {
    if (seen.insert(c.entry_id).second) entry_ids.push_back(c.entry_id);
  }
  std::sort(entry_ids.begin(), entry_ids.end());

  std::map<std::string, SharedEntryFields, std::less<>> by_id;
  NEMLO_TRY(
      queries::sql::for_each_in_list_run(entry_ids, [&](auto first, auto last) -> common::Status {
        queries::sql::Query query;
        query.params.assign(first, last);
        query.sql = select_entries(
            queries::sql::in_list("entries.uuid", static_cast<std::size_t>(last - first)));
        NEMLO_TRY_ASSIGN(std::vector<entry::Entry> rows,
                         queries::sql::query_all(connection, query, dict::read_entry_row));
        NEMLO_TRY_ASSIGN(std::vector<entry::ZariEntry> views, loaders.many(connection, rows));
        for (const entry::ZariEntry& view : views) by_id.emplace(view.id, entry_fields(view));
        return common::ok();
      }));

  // Built straight in the order asked for, so that no reordered copy of the cards is made.
  std::vector<ZariCard> joined;
  joined.reserve(order.size());
  for (std::size_t at : order) {
    Card& c = cards[at];
    auto found = by_id.find(c.entry_id);
    if (found == by_id.end()) continue;
    joined.push_back(ZariCard::from(std::move(c), found->second));
  }
  return joined;
}

common::Result<std::vector<ZariCard>> load_associations_for_cards_with(
    sqlite::Connection& connection, std::vector<Card> cards, const EntryLoaders& loaders) {
  std::vector<std::size_t> in_card_order(cards.size());
  std::iota(in_card_order.begin(), in_card_order.end(), std::size_t{0});
  return load_associations_for_cards_with(connection, std::move(cards), in_card_order, loaders);
}

common::Result<ZariCard> load_associations(sqlite::Connection& connection, Card card) {
  return load_associations_with(connection, std::move(card), dictionary_loaders());
}

common::Result<std::vector<ZariCard>> load_associations_for_cards(sqlite::Connection& connection,
                                                                  std::vector<Card> cards) {
  return load_associations_for_cards_with(connection, std::move(cards), dictionary_loaders());
}

common::Result<std::vector<ZariCard>> load_associations_for_cards(
    sqlite::Connection& connection, std::vector<Card> cards, std::span<const std::size_t> order) {
  return load_associations_for_cards_with(connection, std::move(cards), order,
                                          dictionary_loaders());
}

}  // namespace zari::models::card

// The card join: entry rows found by the cards' entry UUIDs in the attached dictionary, their
// views built by the dictionary store, and one card view per card.
//
// Invariants: one query for the entry rows of a list, one loader call for their views; the result
// keeps the order of the cards, duplicates included.
#include "zari/models/card_associations.h"

#include <fmt/format.h>

#include <map>
#include <string>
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

ZariCard make_zari_card(Card card, const entry::ZariEntry& entry) {
  nlohmann::ordered_json json;
  entry::to_json(json, entry);
  CardEntryFields fields{entry.lang, entry.headword, json["inflections"], json["senses"],
                         json["pronunciations"]};
  return ZariCard::from(std::move(card), std::move(fields));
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
    sqlite::Connection& connection, std::vector<Card> cards, const EntryLoaders& loaders) {
  queries::sql::Query query;
  for (const Card& c : cards) query.params.emplace_back(c.entry_id);
  query.sql = select_entries(queries::sql::in_list("entries.uuid", cards.size()));
  NEMLO_TRY_ASSIGN(std::vector<entry::Entry> rows,
                   queries::sql::query_all(connection, query, dict::read_entry_row));
  NEMLO_TRY_ASSIGN(std::vector<entry::ZariEntry> views, loaders.many(connection, rows));

  std::map<std::string, const entry::ZariEntry*, std::less<>> by_id;
  for (const entry::ZariEntry& view : views) by_id.emplace(view.id, &view);
  std::vector<ZariCard> joined;
  joined.reserve(cards.size());
  for (Card& c : cards) {
    auto found = by_id.find(c.entry_id);
    if (found == by_id.end()) continue;
    joined.push_back(make_zari_card(std::move(c), *found->second));
  }
  return joined;
}

common::Result<ZariCard> load_associations(sqlite::Connection& connection, Card card) {
  return load_associations_with(connection, std::move(card), dictionary_loaders());
}

common::Result<std::vector<ZariCard>> load_associations_for_cards(sqlite::Connection& connection,
                                                                  std::vector<Card> cards) {
  return load_associations_for_cards_with(connection, std::move(cards), dictionary_loaders());
}

}  // namespace zari::models::card

// Entry loading and card attachment. Invariants: a list of rows costs one blob query and gives its
// views in the rows' order (duplicates included); attachment asks for the current user before it
// takes its own connection, so it never holds two pooled connections at once, and it changes no
// entry until every query has succeeded.
#include "zari/dict/entries.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "zari/account.h"
#include "zari/dict/blob.h"
#include "zari/dict/entry_rows.h"
#include "zari/dict/entry_source.h"
#include "zari/queries/cards.h"

namespace zari::dict {
namespace {

using models::entry::Entry;
using models::entry::ZariEntry;
using models::entry::ZariEntryCard;

// "?, ?, ?" for n values; "" for none.
std::string placeholders(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += i == 0 ? "?" : ", ?";
  return text;
}

// "column IN (?, ...)", or a condition that matches nothing for an empty list.
std::string in_list(std::string_view column, std::size_t n) {
  if (n == 0) return "1=0";
  return std::string(column) + " IN (" + placeholders(n) + ")";
}

common::Result<ZariEntry> view_of_blob(common::ByteView blob) {
  NEMLO_TRY_ASSIGN(auto wire, blob::decompress_entry(blob));
  return ZariEntry::from_wire(std::move(wire));
}

}  // namespace

common::Result<ZariEntry> get_entry(const sqlite::DbPool& pool, std::string_view uuid) {
  NEMLO_TRY_ASSIGN(sqlite::PooledConnection connection, pool->get());
  NEMLO_TRY_ASSIGN(Entry row,
                   connection->query_one(std::string("SELECT ") + kEntryColumns +
                                             " FROM entries WHERE entries.uuid = ? LIMIT ?",
                                         read_entry_row, uuid, 1));
  return load_zari_entry(connection, row.id);
}

common::Result<ZariEntry> load_zari_entry(sqlite::Connection& connection, std::int64_t id) {
  NEMLO_TRY_ASSIGN(
      common::Bytes blob,
      connection.query_one(
          "SELECT entry_blobs.blob FROM entry_blobs WHERE entry_blobs.entry_id = ? LIMIT ?",
          [](const sqlite::Row& row) { return row.blob(0); }, id, 1));
  return view_of_blob(blob);
}

common::Result<std::vector<ZariEntry>> load_zari_entries(sqlite::Connection& connection,
                                                         const std::vector<Entry>& rows) {
  NEMLO_TRY_ASSIGN(
      sqlite::Statement statement,
      connection.prepare("SELECT entry_blobs.entry_id, entry_blobs.blob FROM entry_blobs "
                         "WHERE " +
                         in_list("entry_blobs.entry_id", rows.size())));
  for (std::size_t i = 0; i < rows.size(); ++i) statement.bind(static_cast<int>(i + 1), rows[i].id);
  std::unordered_map<std::int64_t, common::Bytes> blobs;
  while (true) {
    NEMLO_TRY_ASSIGN(bool has_row, statement.step());
    if (!has_row) break;
    sqlite::Row row = statement.row();
    blobs.insert_or_assign(row.int64(0), row.blob(1));
  }

  std::vector<ZariEntry> views;
  views.reserve(rows.size());
  for (const Entry& row : rows) {
    auto blob = blobs.find(row.id);
    if (blob == blobs.end()) return common::Error("missing blob for entry " + row.uuid);
    NEMLO_TRY_ASSIGN(ZariEntry view, view_of_blob(blob->second));
    views.push_back(std::move(view));
  }
  return views;
}

common::Status attach_cards_to_entries(const sqlite::DbPool& pool,
                                       std::vector<ZariEntry>& entries) {
  NEMLO_TRY_ASSIGN(std::optional<std::string> user_id, account::current_user_id(pool));
  NEMLO_TRY_ASSIGN(sqlite::PooledConnection connection, pool->get());
  std::vector<std::string> entry_ids;
  entry_ids.reserve(entries.size());
  for (const ZariEntry& entry : entries) entry_ids.push_back(entry.id);
  NEMLO_TRY_ASSIGN(std::vector<models::card::Card> live,
                   queries::cards::live_cards_of_entries(*connection, user_id, entry_ids));
  std::unordered_map<std::string, ZariEntryCard> cards;
  for (const models::card::Card& card : live) {
    // Several live cards on one entry: the one read last wins.
    cards.insert_or_assign(card.entry_id,
                           ZariEntryCard{card.id, std::string(models::card::to_text(card.status))});
  }
  for (ZariEntry& entry : entries) {
    auto card = cards.find(entry.id);
    entry.card = card == cards.end() ? std::nullopt : std::optional(card->second);
  }
  return common::ok();
}

namespace entry_source {

common::Result<models::entry::ZariEntry> load_entry_view(sqlite::Connection& connection,
                                                         std::int64_t entry_id) {
  return load_zari_entry(connection, entry_id);
}

common::Result<std::vector<models::entry::ZariEntry>> load_entry_views(
    sqlite::Connection& connection, const std::vector<models::entry::Entry>& rows) {
  return load_zari_entries(connection, rows);
}

}  // namespace entry_source

}  // namespace zari::dict

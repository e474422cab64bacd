// Entry storage. Invariants: every child row references the entries row inserted first; search
// keys are distinct per entry by exact byte equality (nothing trimmed or folded); a reading's
// position is the index of the first pronunciation carrying it, counting pronunciations without a
// reading; times are whole microseconds, the digits below dropped.
#include "zari/dict/storage.h"

#include <set>
#include <string>
#include <vector>

#include "zari/dict/blob.h"
#include "zari/dict/entry_rows.h"

namespace zari::dict {
namespace {

namespace wire = darurored::api::types;
using models::entry::Entry;

constexpr const char* kInsertRanked =
    "INSERT INTO entries (uuid, lang, headword, updated_at, frequency_rank) VALUES (?, ?, ?, ?, ?) "
    "RETURNING id, uuid, lang, headword, updated_at, frequency_rank";
constexpr const char* kInsertUnranked =
    "INSERT INTO entries (uuid, lang, headword, updated_at) VALUES (?, ?, ?, ?) "
    "RETURNING id, uuid, lang, headword, updated_at, frequency_rank";

// Microseconds since the epoch, the remainder below a microsecond dropped (towards minus infinity).
std::int64_t to_micros(common::Time time) {
  return std::chrono::floor<std::chrono::microseconds>(time.time_since_epoch()).count();
}

common::Result<Entry> insert_row(sqlite::Connection& connection,
                                 const models::entry::CreateEntryChangeset& values) {
  NEMLO_TRY_ASSIGN(sqlite::Statement statement,
                   connection.prepare(values.frequency_rank ? kInsertRanked : kInsertUnranked));
  statement.bind_all(values.uuid, values.lang, values.headword, values.updated_at);
  if (values.frequency_rank) statement.bind(5, *values.frequency_rank);
  return statement.query_one(read_entry_row);
}

common::Status insert_search_keys(sqlite::Connection& connection, std::int64_t entry_id,
                                  const wire::ModifiedDictionaryEntry& entry) {
  std::set<std::string_view> texts;
  for (const auto& inflection : entry.inflections) texts.insert(inflection.text);
  for (std::string_view text : texts) {
    NEMLO_TRY(connection.run("INSERT INTO inflection_texts (entry_id, text) VALUES (?, ?)",
                             entry_id, text));
  }

  std::set<std::string_view> readings;
  for (std::size_t position = 0; position < entry.pronunciations.size(); ++position) {
    const auto& reading = entry.pronunciations[position].reading;
    if (!reading || !readings.insert(*reading).second) continue;
    NEMLO_TRY(connection.run("INSERT INTO readings (entry_id, reading, position) VALUES (?, ?, ?)",
                             entry_id, std::string_view(*reading),
                             static_cast<std::int32_t>(position)));
  }

  std::set<std::string_view> inflection_readings;
  for (const auto& inflection : entry.inflections) {
    for (const auto& pronunciation : inflection.pronunciations) {
      if (pronunciation.reading) inflection_readings.insert(*pronunciation.reading);
    }
  }
  for (std::string_view reading : inflection_readings) {
    NEMLO_TRY(connection.run("INSERT INTO inflection_readings (entry_id, reading) VALUES (?, ?)",
                             entry_id, reading));
  }
  return common::ok();
}

common::Status insert_children(sqlite::Connection& connection, std::int64_t entry_id,
                               const wire::ModifiedDictionaryEntry& entry, common::ByteView blob) {
  NEMLO_TRY(
      connection.run("INSERT INTO entry_blobs (entry_id, blob) VALUES (?, ?)", entry_id, blob));
  return insert_search_keys(connection, entry_id, entry);
}

}  // namespace

models::entry::CreateEntryChangeset entry_changeset(const wire::ModifiedDictionaryEntry& entry) {
  return {entry.id.to_string(), std::string(wire::value_text(entry.lang)), entry.headword,
          to_micros(entry.updated_at), entry.frequency_rank};
}

common::Result<Entry> insert_entry_from_kesto_entry(sqlite::Connection& connection,
                                                    const wire::ModifiedDictionaryEntry& entry) {
  NEMLO_TRY_ASSIGN(Entry row, insert_row(connection, entry_changeset(entry)));
  NEMLO_TRY_ASSIGN(common::Bytes blob, blob::compress_wire(entry));
  NEMLO_TRY(insert_children(connection, row.id, entry, blob));
  return row;
}

common::Result<Entry> insert_entry_with_blob(sqlite::Connection& connection,
                                             const wire::ModifiedDictionaryEntry& entry,
                                             common::ByteView blob) {
  NEMLO_TRY_ASSIGN(Entry row, insert_row(connection, entry_changeset(entry)));
  NEMLO_TRY(insert_children(connection, row.id, entry, blob));
  return row;
}

common::Result<Entry> create_entry_from_kesto_entry(sqlite::Connection& connection,
                                                    const wire::ModifiedDictionaryEntry& entry) {
  return sqlite::with_transaction(
      connection, [&](sqlite::Connection& c) { return insert_entry_from_kesto_entry(c, entry); });
}

common::Result<Entry> delete_and_create_entry_from_kesto_entry(
    sqlite::Connection& connection, const wire::ModifiedDictionaryEntry& entry) {
  return sqlite::with_transaction(connection, [&](sqlite::Connection& c) -> common::Result<Entry> {
    NEMLO_TRY(delete_entry_by_uuid(c, entry.id.to_string()));
    return insert_entry_from_kesto_entry(c, entry);
  });
}

common::Status delete_entry_by_uuid(sqlite::Connection& connection, std::string_view uuid) {
  NEMLO_TRY(connection.run("DELETE FROM entries WHERE uuid = ?", uuid));
  return common::ok();
}

}  // namespace zari::dict

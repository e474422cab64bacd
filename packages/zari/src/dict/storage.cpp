// Entry storage. Invariants: every child row references the entries row inserted first; search
// keys are distinct per entry by exact byte equality (nothing trimmed or folded); a reading's
// position is the index of the first pronunciation carrying it, counting pronunciations without a
// reading; times are whole microseconds, the digits below dropped.
#include "zari/dict/storage.h"

#include <algorithm>
#include <string>
#include <vector>

#include "zari/dict/blob.h"
#include "zari/dict/entry_rows.h"

namespace zari::dict {
namespace {

namespace wire = darurored::api::types;
using models::entry::Entry;

// The two insert forms differ only in the rank column: the shorter one leaves it out, so the
// table's own default applies. Both return the same columns in the same order because
// read_entry_row reads either result.
constexpr const char* kInsertRanked =
    "INSERT INTO entries (uuid, lang, headword, updated_at, frequency_rank) VALUES (?, ?, ?, ?, ?) "
    "RETURNING id, uuid, lang, headword, updated_at, frequency_rank";
constexpr const char* kInsertUnranked =
    "INSERT INTO entries (uuid, lang, headword, updated_at) VALUES (?, ?, ?, ?) "
    "RETURNING id, uuid, lang, headword, updated_at, frequency_rank";

// Microseconds since the epoch, the remainder below a microsecond dropped (towards minus infinity).
std::int64_t to_micros(common::Time time) {
  // floor, not duration_cast, keeps times before the epoch in order: -1 ns becomes -1 here, where
  // a cast would round it to 0; 1,999 ns becomes 1.
  return std::chrono::floor<std::chrono::microseconds>(time.time_since_epoch()).count();
}

// Indexed by the Form value in EntryWriter::statement, so the order here must follow that enum.
constexpr std::array<const char*, 6> kForms = {
    kInsertRanked,
    kInsertUnranked,
    "INSERT INTO entry_blobs (entry_id, blob) VALUES (?, ?)",
    "INSERT INTO inflection_texts (entry_id, text) VALUES (?, ?)",
    "INSERT INTO readings (entry_id, reading, position) VALUES (?, ?, ?)",
    "INSERT INTO inflection_readings (entry_id, reading) VALUES (?, ?)",
};

// Resets a statement whose rows were not all read, so that no statement stays running between
// calls (a running statement would hold its transaction open).
struct ResetOnExit {
  sqlite::Statement& statement;
  // Runs on the early error return of the enclosing scope as well as on success.
  ~ResetOnExit() { statement.reset(); }
};

// The distinct keys, in byte order.
void sort_distinct(std::vector<std::string_view>& keys) {
  // std::unique drops only adjacent repeats, hence the sort first: b, a, b becomes a, b, b and
  // then a, b.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

}  // namespace

models::entry::CreateEntryChangeset entry_changeset(const wire::ModifiedDictionaryEntry& entry) {
  return {entry.id.to_string(), std::string(wire::value_text(entry.lang)), entry.headword,
          to_micros(entry.updated_at), entry.frequency_rank};
}

// Prepares each form on its first use and keeps it for the writer's later entries. The returned
// pointer refers to the writer's own slot, so it must not outlive the writer.
common::Result<sqlite::Statement*> EntryWriter::statement(Form form) {
  std::optional<sqlite::Statement>& slot = statements_[form];
  if (!slot) {
    NEMLO_TRY_ASSIGN(sqlite::Statement prepared, connection_.prepare(kForms[form]));
    slot.emplace(std::move(prepared));
  }
  // A cached statement may have been stepped already, and SQLite takes new bindings only after a
  // reset.
  slot->reset();
  return &*slot;
}

// Takes its input from keys_, which the caller fills first, and reorders it in place; with no keys
// it returns before preparing anything.
common::Status EntryWriter::insert_distinct_keys(Form form, std::int64_t entry_id) {
  sort_distinct(keys_);
  if (keys_.empty()) return common::ok();
  NEMLO_TRY_ASSIGN(sqlite::Statement * insert, statement(form));
  for (std::string_view key : keys_) {
    insert->reset();
    NEMLO_TRY(insert->bind_all(entry_id, key).run());
  }
  return common::ok();
}

// Fills the three key tables in turn, with keys_ as shared scratch space. Its views point into the
// entry's strings, so the entry must stay alive and unchanged throughout. An error stops the work
// and leaves the earlier rows to the caller's transaction.
common::Status EntryWriter::insert_search_keys(std::int64_t entry_id,
                                               const wire::ModifiedDictionaryEntry& entry) {
  keys_.clear();
  for (const auto& inflection : entry.inflections) keys_.push_back(inflection.text);
  NEMLO_TRY(insert_distinct_keys(kText, entry_id));

  keys_.clear();
  for (std::size_t position = 0; position < entry.pronunciations.size(); ++position) {
    const auto& reading = entry.pronunciations[position].reading;
    // Searches linearly instead of sorting, since the first occurrence decides the position.
    // Readings none, a, b, a store a at 1 and b at 2; the last a is skipped.
    if (!reading || std::find(keys_.begin(), keys_.end(), *reading) != keys_.end()) continue;
    keys_.push_back(*reading);
    NEMLO_TRY_ASSIGN(sqlite::Statement * insert, statement(kReading));
    NEMLO_TRY(
        insert->bind_all(entry_id, std::string_view(*reading), static_cast<std::int32_t>(position))
            .run());
  }

  keys_.clear();
  for (const auto& inflection : entry.inflections) {
    for (const auto& pronunciation : inflection.pronunciations) {
      // Gathers across all inflections before removing repeats, so a reading shared by two
      // inflections gives one row.
      if (pronunciation.reading) keys_.push_back(*pronunciation.reading);
    }
  }
  return insert_distinct_keys(kInflectionReading, entry_id);
}

// The entries row goes first because its returned id keys the blob and search rows. Opens no
// transaction itself, so a caller wanting all or nothing must supply one.
common::Result<Entry> EntryWriter::insert_with_blob(const wire::ModifiedDictionaryEntry& entry,
                                                    common::ByteView blob) {
  const models::entry::CreateEntryChangeset values = entry_changeset(entry);
  NEMLO_TRY_ASSIGN(sqlite::Statement * insert,
                   statement(values.frequency_rank ? kRanked : kUnranked));
  Entry row;
  {
    // The block ends the insert's run before the child rows are written.
    ResetOnExit done{*insert};
    insert->bind_all(values.uuid, values.lang, values.headword, values.updated_at);
    // The fifth placeholder exists only in the ranked form, which the same test selected above.
    if (values.frequency_rank) insert->bind(5, *values.frequency_rank);
    NEMLO_TRY_ASSIGN(row, insert->query_one(read_entry_row));
  }
  NEMLO_TRY_ASSIGN(sqlite::Statement * insert_blob, statement(kBlob));
  NEMLO_TRY(insert_blob->bind_all(row.id, blob).run());
  NEMLO_TRY(insert_search_keys(row.id, entry));
  return row;
}

common::Result<Entry> EntryWriter::insert(const wire::ModifiedDictionaryEntry& entry) {
  // Compressing first means a failure here leaves the database untouched.
  NEMLO_TRY_ASSIGN(common::Bytes blob, blob::compress_wire(entry));
  return insert_with_blob(entry, blob);
}

common::Result<Entry> insert_entry_from_kesto_entry(sqlite::Connection& connection,
                                                    const wire::ModifiedDictionaryEntry& entry) {
  // The writer lasts for one call, so its statements are prepared anew each time; a kept
  // EntryWriter reuses them across entries.
  return EntryWriter(connection).insert(entry);
}

common::Result<Entry> insert_entry_with_blob(sqlite::Connection& connection,
                                             const wire::ModifiedDictionaryEntry& entry,
                                             common::ByteView blob) {
  return EntryWriter(connection).insert_with_blob(entry, blob);
}

common::Result<Entry> create_entry_from_kesto_entry(sqlite::Connection& connection,
                                                    const wire::ModifiedDictionaryEntry& entry) {
  return sqlite::with_transaction(
      connection, [&](sqlite::Connection& c) { return insert_entry_from_kesto_entry(c, entry); });
}

common::Result<Entry> delete_and_create_entry_from_kesto_entry(
    sqlite::Connection& connection, const wire::ModifiedDictionaryEntry& entry) {
  return sqlite::with_transaction(connection, [&](sqlite::Connection& c) -> common::Result<Entry> {
    // Must precede the insert: run afterwards, it would match the new row's uuid too. A uuid with
    // no stored row deletes nothing, and the insert still follows.
    NEMLO_TRY(delete_entry_by_uuid(c, entry.id.to_string()));
    return insert_entry_from_kesto_entry(c, entry);
  });
}

common::Status delete_entry_by_uuid(sqlite::Connection& connection, std::string_view uuid) {
  NEMLO_TRY(connection.run("DELETE FROM entries WHERE uuid = ?", uuid));
  return common::ok();
}

}  // namespace zari::dict

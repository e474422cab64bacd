// Entry storage: one wire entry written into dictionary.db (schema `dict` of every pooled
// connection, or the main schema of a connection to the file alone) as its entries row, its
// compressed blob and its search keys (inflection texts, readings, inflection readings). The
// full-text tables follow through the schema's triggers; nothing here touches them.
//
// Thread-safety: as the connection passed in; every call runs synchronously on it.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "darurored/api/types/dictionary.h"
#include "sqlite/connection.h"
#include "zari/models/entry.h"

namespace zari::dict {

// Writes entries through statements prepared once and reset between rows, for loaders that store
// many entries on one connection. Opens no transaction; transactions may begin and end between
// calls, as no statement is left running after one. Must not outlive its connection; used by one
// thread at a time, as the connection.
class EntryWriter {
 public:
  explicit EntryWriter(sqlite::Connection& connection) : connection_(connection) {}
  // insert_entry_from_kesto_entry through this writer's statements.
  common::Result<models::entry::Entry> insert(
      const darurored::api::types::ModifiedDictionaryEntry& entry);
  // insert_entry_with_blob through this writer's statements.
  common::Result<models::entry::Entry> insert_with_blob(
      const darurored::api::types::ModifiedDictionaryEntry& entry, common::ByteView blob);

 private:
  enum Form { kRanked, kUnranked, kBlob, kText, kReading, kInflectionReading, kFormCount };
  // The statement of `form`, prepared on first use and reset, its bindings kept.
  common::Result<sqlite::Statement*> statement(Form form);
  // One (entry id, key) row of `form` for each distinct key held in keys_, in byte order.
  common::Status insert_distinct_keys(Form form, std::int64_t entry_id);
  common::Status insert_search_keys(std::int64_t entry_id,
                                    const darurored::api::types::ModifiedDictionaryEntry& entry);

  sqlite::Connection& connection_;
  std::array<std::optional<sqlite::Statement>, kFormCount> statements_;
  std::vector<std::string_view> keys_;  // scratch, kept to reuse its capacity
};

// Writes every row of one entry and returns its entries row. Opens no transaction of its own.
common::Result<models::entry::Entry> insert_entry_from_kesto_entry(
    sqlite::Connection& connection, const darurored::api::types::ModifiedDictionaryEntry& entry);

// The same with the entry's blob already made by blob::compress_wire (bulk loaders compress on
// several threads and write on one).
common::Result<models::entry::Entry> insert_entry_with_blob(
    sqlite::Connection& connection, const darurored::api::types::ModifiedDictionaryEntry& entry,
    common::ByteView blob);

// insert_entry_from_kesto_entry in a transaction of its own.
common::Result<models::entry::Entry> create_entry_from_kesto_entry(
    sqlite::Connection& connection, const darurored::api::types::ModifiedDictionaryEntry& entry);

// Replaces the stored entry with the entry's uuid, in one transaction; the row id may change.
common::Result<models::entry::Entry> delete_and_create_entry_from_kesto_entry(
    sqlite::Connection& connection, const darurored::api::types::ModifiedDictionaryEntry& entry);

// Deletes the entry with this uuid and, through the schema's cascades, its blob and search keys.
// A uuid that is not stored changes nothing.
common::Status delete_entry_by_uuid(sqlite::Connection& connection, std::string_view uuid);

// The values of a wire entry's entries row.
models::entry::CreateEntryChangeset entry_changeset(
    const darurored::api::types::ModifiedDictionaryEntry& entry);

}  // namespace zari::dict

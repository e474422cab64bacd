// Entry storage: one wire entry written into dictionary.db (schema `dict` of every pooled
// connection, or the main schema of a connection to the file alone) as its entries row, its
// compressed blob and its search keys (inflection texts, readings, inflection readings). The
// full-text tables follow through the schema's triggers; nothing here touches them.
//
// Thread-safety: as the connection passed in; every call runs synchronously on it.
#pragma once

#include <string_view>

#include "common/error.h"
#include "darurored/api/types/dictionary.h"
#include "sqlite/connection.h"
#include "zari/models/entry.h"

namespace zari::dict {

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

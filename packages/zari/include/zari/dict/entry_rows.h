// Reading dict.entries rows: by position from the column list
// "entries.id, entries.uuid, entries.lang, entries.headword, entries.updated_at,
// entries.frequency_rank", or by column name from a statement that selects entries.*.
//
// Thread-safety: pure functions of the row.
#pragma once

#include "sqlite/connection.h"
#include "zari/models/entry.h"

namespace zari::dict {

inline constexpr const char* kEntryColumns =
    "entries.id, entries.uuid, entries.lang, entries.headword, entries.updated_at, "
    "entries.frequency_rank";

// The row whose first six columns are kEntryColumns, in that order.
models::entry::Entry read_entry_row(const sqlite::Row& row);

// The row from the columns named id, uuid, lang, headword, updated_at and frequency_rank, wherever
// they stand; fails naming the first missing column.
common::Result<models::entry::Entry> read_entry_row_by_name(const sqlite::Row& row);

}  // namespace zari::dict

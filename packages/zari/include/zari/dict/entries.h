// Entry loading and card attachment: stored dictionary rows turned into the entry views the
// interface receives (one by UUID, one by row id, or a list in a given order), and a list of views
// marked with the current user's (or the guest's) live cards.
//
// Thread-safety: the functions taking the pool take one pooled connection for their duration (never
// two at once); those taking a connection run on it, one thread at a time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "sqlite/connection.h"
#include "sqlite/pool.h"
#include "zari/models/entry.h"

namespace zari::dict {

// The view of the entry with this UUID; "Record not found" when no row has it.
common::Result<models::entry::ZariEntry> get_entry(const sqlite::DbPool& pool,
                                                   std::string_view uuid);

// The view of the entry with row id `id`; "Record not found" when it has no blob.
common::Result<models::entry::ZariEntry> load_zari_entry(sqlite::Connection& connection,
                                                         std::int64_t id);

// One view per row, in row order, from one blob query; fails as a whole ("missing blob for entry
// {uuid}", or the blob's decoding error) when one view cannot be built.
common::Result<std::vector<models::entry::ZariEntry>> load_zari_entries(
    sqlite::Connection& connection, const std::vector<models::entry::Entry>& rows);

// Sets each entry's card to the current user's live card on it (a guest's: a card without user),
// or clears it. On failure every entry is left as it was.
common::Status attach_cards_to_entries(const sqlite::DbPool& pool,
                                       std::vector<models::entry::ZariEntry>& entries);

}  // namespace zari::dict

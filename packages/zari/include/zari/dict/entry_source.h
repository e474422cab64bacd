// What the card records need of the dictionary store: the entry views of entry rows, loaded on the
// caller's connection. The dictionary store implements these with its entry loaders; the card join
// (zari/models/card_associations.h) is their only caller.
//
// Thread-safety: as the connection passed in (one thread at a time per connection).
#pragma once

#include <cstdint>
#include <vector>

#include "common/error.h"
#include "zari/models/entry.h"

namespace sqlite {
class Connection;
}

namespace zari::dict::entry_source {

// The view of the entry with row id `entry_id`; fails when its blob is missing or unreadable.
common::Result<models::entry::ZariEntry> load_entry_view(sqlite::Connection& connection,
                                                         std::int64_t entry_id);

// One view per row, in row order; fails as a whole when one cannot be built.
common::Result<std::vector<models::entry::ZariEntry>> load_entry_views(
    sqlite::Connection& connection, const std::vector<models::entry::Entry>& rows);

}  // namespace zari::dict::entry_source

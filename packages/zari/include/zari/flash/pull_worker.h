// The card pull: pages of the server's card modifications since the stored card cursor, merged
// into `cards` (server deletions remove the row, unknown cards are created, a later server edit
// overwrites the local row), giving the new cursor: the latest `server_updated_at` received.
//
// The pull stores no cursor itself. One card that can never apply (a constraint) is skipped with
// a log line; a local write that fails for a passing reason (busy, locked, I/O, no connection)
// ends the pull with that error and no cursor, so that no server change is skipped for ever. A
// page that repeats the cursor it was asked with ends the pull with an error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "sqlite/pool.h"
#include "zari/models/card.h"

namespace zari::flash::pull_worker {

// Pulls and merges every page; the new cursor, none when no page held a card.
common::Result<std::optional<common::Time>> run(const sqlite::DbPool& pool, std::string_view token,
                                                std::optional<common::Time> since);
// The local rows with these ids, whoever owns them and deleted or not, keyed by id.
common::Result<std::unordered_map<std::string, models::card::Card>> list_cards_with_updates(
    const sqlite::DbPool& pool, const std::vector<std::string>& ids);

}  // namespace zari::flash::pull_worker

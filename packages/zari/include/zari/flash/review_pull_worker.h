// The review pull: pages of the server's review modifications since the stored review cursor;
// every review whose id is not stored yet is inserted (as synced), stored ones are left alone.
// Gives the new cursor: the latest `updated_at` received.
//
// The pull stores no cursor itself; any failure, one insert's included, ends it with no cursor
// (what it inserted stays). A page that repeats the cursor it was asked with ends the pull with
// an error.
#pragma once

#include <optional>
#include <string_view>

#include "common/error.h"
#include "common/time.h"
#include "sqlite/pool.h"

namespace zari::flash::review_pull_worker {

// Pulls and stores every page; the new cursor, none when no page held a review.
common::Result<std::optional<common::Time>> run(const sqlite::DbPool& pool, std::string_view token,
                                                std::optional<common::Time> since);

}  // namespace zari::flash::review_pull_worker

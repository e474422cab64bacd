// The dictionary replicator: the sync type of dictionary progress, and the checkpoint store of
// dict.languages that the checkpoint sync moves forward.
//
// Thread-safety: the functions run on the caller's thread and take one pooled connection at a time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "sqlite/pool.h"
#include "zari/models/dictionary.h"

namespace zari::dict::replicator {

inline constexpr const char* kLogTarget = "zari::dict::replicator";

// Which kind of dictionary sync a progress value belongs to.
enum class SyncType {
  Checkpoint,  // incremental entry sync from a language's checkpoint
  Snapshot,    // artifact provisioning
};

// Every row of dict.languages, in the table's order.
common::Result<std::vector<models::language::Language>> list_languages(const sqlite::DbPool& pool);

// Stores the language's checkpoint (time in microseconds, entry id text); a failure is logged and
// otherwise ignored, so the sync goes on from the older checkpoint next time.
void set_checkpoint(const sqlite::DbPool& pool, const models::language::Language& language,
                    std::int64_t time, std::string_view id);

}  // namespace zari::dict::replicator

// Checkpoint entry sync of one language: pages of modified entries after the language's stored
// checkpoint, decrypted, applied entry by entry, the checkpoint moved after each page; or, when the
// language is far behind and a newer artifact is offered, the answer that the artifact should be
// provisioned instead.
//
// Thread-safety: the functions run on the caller's thread; run() holds no pooled connection while
// it waits for the backend and one for each page's lookup and entry changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "darurored/api/types/dictionary.h"
#include "sqlite/connection.h"
#include "sqlite/pool.h"
#include "zari/dict/artifact.h"
#include "zari/models/dictionary.h"
#include "zari/models/entry.h"

namespace zari::dict::checkpoint_worker {

inline constexpr const char* kLogTarget = "zari::dict::checkpoint_worker";
inline constexpr std::int32_t kPageSize = 500;
// More than this many rows behind, with a newer artifact offered, provisions the artifact.
inline constexpr std::int64_t kArtifactThreshold = 20000;

using StoredEntries = std::unordered_map<std::string, models::entry::Entry>;

// Syncs one language; the artifact that the first page offered when it should be provisioned
// instead, none when the language was brought up to date.
common::Result<std::optional<artifact::ArtifactIdentity>> run(
    const sqlite::DbPool& pool, const models::language::Language& language);

// The offered artifact as the installed one is remembered.
artifact::ArtifactIdentity identity_of(
    const darurored::api::types::ModifiedDictionaryEntriesMetadataArtifact& offered);

// Creates, replaces, deletes or skips the entry against what is stored under its uuid.
common::Status apply(sqlite::Connection& connection,
                     const darurored::api::types::ModifiedDictionaryEntry& entry,
                     const StoredEntries& stored);

// The stored entries with these uuids, by uuid, in one query.
common::Result<StoredEntries> list_local_entries(sqlite::Connection& connection,
                                                 const std::vector<std::string>& uuids);

// True when the page says the language is far behind and its artifact lies after the checkpoint.
bool artifact_is_newer(const darurored::api::types::ModifiedDictionaryEntriesMetadata& metadata,
                       std::optional<common::Time> checkpoint_time,
                       const std::optional<std::string>& checkpoint_id);

}  // namespace zari::dict::checkpoint_worker

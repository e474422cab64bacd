// The dictionary replicator: provisioning of the whole dictionary from the artifact under the
// cross-process lease, the checkpoint sync of every language, the dictionary steps of a sync pass,
// and the checkpoint store of dict.languages. (SyncType, the kind of a dictionary progress value,
// is declared with the progress values in zari/sync/progress.h.)
//
// Thread-safety: one run at a time per process (the callers see to it); each function runs on the
// caller's thread, blocks on the backend, and takes one pooled connection at a time. Progress goes
// to the sink synchronously on that thread, in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "sqlite/pool.h"
#include "zari/dict/artifact.h"
#include "zari/models/dictionary.h"
#include "zari/sync/progress.h"

namespace zari::dict::replicator {

using sync::ProgressSink;

inline constexpr const char* kLogTarget = "zari::dict::replicator";
// The language label of every provisioning progress value.
inline constexpr const char* kAllLanguages = "all";

// Claims the lease, downloads and installs the artifact, releases the lease. True when it
// installed; false when another live process holds the lease or still writes the artifact file
// (DictDeferred was sent). `offered`
// is the artifact that a checkpoint page asked for; it is remembered as the installed one (none
// forgets the record), so that page does not ask for it again.
common::Result<bool> provision_under_lease(
    const sqlite::DbPool& pool, const ProgressSink& sink,
    const std::optional<artifact::ArtifactIdentity>& offered = std::nullopt);

// Syncs every language from its checkpoint, in table order, stopping at the first that fails or
// asks for the artifact; the artifact that one asked for, none when every language is in step.
common::Result<std::optional<artifact::ArtifactIdentity>> sync_checkpoints(
    const sqlite::DbPool& pool, const ProgressSink& sink);

// The dictionary steps of a sync pass: provision when not provisioned, repair the full-text
// triggers, sync the checkpoints, provisioning once more when they ask for it.
common::Status sync_dictionaries(const sqlite::DbPool& pool, const ProgressSink& sink);

// Every row of dict.languages, in the table's order.
common::Result<std::vector<models::language::Language>> list_languages(const sqlite::DbPool& pool);

// Stores the language's checkpoint (time in microseconds, entry id text); a failure is logged and
// otherwise ignored, so the sync goes on from the older checkpoint next time.
void set_checkpoint(const sqlite::DbPool& pool, const models::language::Language& language,
                    std::int64_t time, std::string_view id);

}  // namespace zari::dict::replicator

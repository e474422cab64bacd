// Checkpoint entry sync of one language.
//
// Invariants: the checkpoint and the cursor of a run are fixed at its start; a page is applied only
// once all of its elements decoded; the checkpoint moves only after every entry of a page was
// applied, to the page's last entry; each entry change is its own transaction; no pooled connection
// is held during a request; a page that hands back the cursor it was asked with ends the run, since
// following it would loop for ever.
#include "zari/dict/checkpoint_worker.h"

#include <fmt/format.h>

#include <limits>

#include "common/log.h"
#include "darurored/dictionary_endpoints.h"
#include "zari/dict/artifact.h"
#include "zari/dict/entry_rows.h"
#include "zari/dict/replicator.h"
#include "zari/dict/schema.h"
#include "zari/dict/storage.h"

namespace zari::dict::checkpoint_worker {
namespace {

namespace wire = darurored::api::types;

// Drops the value of a successful result and passes its error on, so that apply can return a plain
// status from the calls that create an entry.
template <class T>
common::Status without_value(common::Result<T> result) {
  if (!result.ok()) return std::move(result).error();
  return common::ok();
}

// Builds one "?" per value for an IN list: 3 gives "?, ?, ?", and 0 gives an empty text.
std::string placeholders(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += i == 0 ? "?" : ", ?";
  return text;
}

// A checkpoint time in microseconds as a time; none outside what common::Time can hold.
std::optional<common::Time> checkpoint_time(std::optional<std::int64_t> micros) {
  if (!micros) return std::nullopt;
  // The limit is 9223372036854775 microseconds, the largest count that still fits a signed 64-bit
  // integer once multiplied by 1000.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
  // A time out of range reads like a missing one, so artifact_is_newer then counts an offered
  // artifact as newer whenever the backlog is above the threshold.
  if (*micros > kLimit || *micros < -kLimit) return std::nullopt;
  return common::from_unix_micros(*micros);
}

// Rounds down, also before the epoch: -1500 ns gives -2, where a plain cast would give -1.
// Checkpoints, artifact identities and the comparison in apply all take their microseconds from
// here.
std::int64_t micros_of(common::Time time) {
  return std::chrono::floor<std::chrono::microseconds>(time.time_since_epoch()).count();
}

bool is_installed(const sqlite::DbPool& pool,
                  const wire::ModifiedDictionaryEntriesMetadataArtifact& offered) {
  auto installed = artifact::installed_artifact(pool);
  if (!installed.ok()) {
    // A failed read counts as not installed: run then asks for provisioning instead of failing the
    // sync.
    common::log::warn(kLogTarget, "reading the installed artifact: {}",
                      installed.error().message());
    return false;
  }
  // With no artifact remembered the optional is empty, and the first test keeps it from being
  // dereferenced.
  return *installed && **installed == identity_of(offered);
}

// Keeps the page's order, which run relies on when it takes the last element as the new
// checkpoint. The first entry that does not open fails the whole call.
common::Result<std::vector<wire::ModifiedDictionaryEntry>> open_entries(
    const wire::EncryptedModifiedDictionaryEntriesPage& page) {
  std::vector<wire::ModifiedDictionaryEntry> entries;
  entries.reserve(page.entries.size());
  for (const wire::EncryptedModifiedDictionaryEntry& text : page.entries) {
    NEMLO_TRY_ASSIGN(wire::ModifiedDictionaryEntry entry, wire::open_entry_text(text));
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Looks up and applies one page's entries on one pooled connection.
common::Status apply_page(const sqlite::DbPool& pool, const models::language::Language& language,
                          const std::vector<wire::ModifiedDictionaryEntry>& entries) {
  // The connection goes back to the pool when this function returns, before run requests the next
  // page.
  NEMLO_TRY_ASSIGN(sqlite::PooledConnection connection, pool->get());
  std::vector<std::string> uuids;
  uuids.reserve(entries.size());
  for (const auto& entry : entries) uuids.push_back(entry.id.to_string());
  StoredEntries stored;
  if (!uuids.empty()) {
    // One query fetches the stored rows of the whole page, so apply needs no lookup per entry.
    NEMLO_TRY_ASSIGN(stored, list_local_entries(connection, uuids));
  }
  for (const auto& entry : entries) {
    // A failure leaves the earlier entries of the page applied but the checkpoint unmoved. A later
    // run that receives them again skips those whose stored time already matches.
    common::Status applied = apply(connection, entry, stored);
    if (!applied.ok()) {
      return std::move(applied).error().context(
          fmt::format("{} entry {}", language.name, entry.id.to_string()));
    }
  }
  return common::ok();
}

}  // namespace

artifact::ArtifactIdentity identity_of(
    const wire::ModifiedDictionaryEntriesMetadataArtifact& offered) {
  return artifact::ArtifactIdentity{offered.id.to_string(), micros_of(offered.updated_at)};
}

// Returns an artifact's identity when the caller should provision it instead, and nullopt once the
// last page is applied. Progress made before an error stays recorded, page by page.
common::Result<std::optional<artifact::ArtifactIdentity>> run(
    const sqlite::DbPool& pool, const models::language::Language& language) {
  const std::optional<common::Time> since = checkpoint_time(language.synced_at);
  const std::optional<std::string> since_id = language.synced_id;
  std::optional<std::string> cursor;
  while (true) {
    NEMLO_TRY_ASSIGN(
        auto page, darurored::get_entry_modifications(language.name, schema::kSchemaVersion, since,
                                                      since_id, cursor, kPageSize));
    NEMLO_TRY_ASSIGN(auto entries, open_entries(page));
    // The test on cursor excludes the first request, which has none. The check comes before
    // apply_page, so the repeated page is not applied.
    if (cursor && page.metadata.after == cursor) {
      return common::Error(fmt::format(
          "{} modifications page repeats the cursor {} it was asked for", language.name, *cursor));
    }
    // Decided on the first page only and before anything is applied; once incremental paging has
    // begun, the run stays with it.
    if (!cursor && artifact_is_newer(page.metadata, since, since_id)) {
      // Without this check, an installed artifact that is still newer than the checkpoint would be
      // asked for again instead of the rows being synced. The dereference is valid because
      // artifact_is_newer returns true only when an artifact is present.
      if (!is_installed(pool, *page.metadata.artifact)) {
        common::log::info(kLogTarget,
                          "{}: {} rows behind and the artifact is newer; provisioning it instead",
                          language.name, page.metadata.remaining.value_or(0));
        return identity_of(*page.metadata.artifact);
      }
      common::log::info(kLogTarget,
                        "{}: {} rows behind, but the offered artifact is the one installed; "
                        "syncing incrementally",
                        language.name, page.metadata.remaining.value_or(0));
    }
    NEMLO_TRY(apply_page(pool, language, entries));
    // An empty page has no last entry to record, so the checkpoint stays, but its cursor is still
    // followed.
    if (!entries.empty()) {
      const auto& last = entries.back();
      replicator::set_checkpoint(pool, language, micros_of(last.updated_at), last.id.to_string());
    }
    if (!page.metadata.after) return std::nullopt;
    cursor = page.metadata.after;
  }
}

// Brings one stored entry in line with the received one; `stored` must come from a lookup that
// included this entry's uuid, since absence from it means the entry is not stored.
common::Status apply(sqlite::Connection& connection, const wire::ModifiedDictionaryEntry& entry,
                     const StoredEntries& stored) {
  const std::string uuid = entry.id.to_string();
  auto found = stored.find(uuid);
  if (entry.deleted_at) {
    // A deletion of an entry that was never stored here has nothing to do and succeeds.
    if (found == stored.end()) return common::ok();
    return delete_entry_by_uuid(connection, uuid);
  }
  if (found == stored.end()) return without_value(create_entry_from_kesto_entry(connection, entry));
  // Tests for equality, not order: with 2000 stored, a received 2000 is skipped, while both 1999
  // and 2001 replace the entry.
  if (found->second.updated_at == micros_of(entry.updated_at)) return common::ok();
  return without_value(delete_and_create_entry_from_kesto_entry(connection, entry));
}

common::Result<StoredEntries> list_local_entries(sqlite::Connection& connection,
                                                 const std::vector<std::string>& uuids) {
  NEMLO_TRY_ASSIGN(sqlite::Statement statement,
                   connection.prepare("SELECT id, uuid, lang, headword, updated_at, frequency_rank "
                                      "FROM entries WHERE uuid IN (" +
                                      placeholders(uuids.size()) + ")"));
  // SQLite numbers its parameters from 1, hence i + 1.
  for (std::size_t i = 0; i < uuids.size(); ++i) statement.bind(static_cast<int>(i + 1), uuids[i]);
  NEMLO_TRY_ASSIGN(auto rows, statement.query_all(read_entry_row));
  StoredEntries stored;
  for (auto& row : rows) {
    // The key is a copy because the row, moved into the map next, keeps its own uuid.
    std::string key = row.uuid;
    stored.insert_or_assign(std::move(key), std::move(row));
  }
  return stored;
}

bool artifact_is_newer(const wire::ModifiedDictionaryEntriesMetadata& metadata,
                       std::optional<common::Time> checkpoint_time,
                       const std::optional<std::string>& checkpoint_id) {
  // The backlog must exceed the threshold; a count exactly equal to it, or no count at all, keeps
  // the sync incremental.
  if (!metadata.remaining || *metadata.remaining <= kArtifactThreshold || !metadata.artifact) {
    return false;
  }
  if (!checkpoint_time) return true;
  // Time decides first, and the id breaks a tie: at equal times, an artifact id starting with "b"
  // is newer than a checkpoint id starting with "a".
  if (metadata.artifact->updated_at != *checkpoint_time) {
    return metadata.artifact->updated_at > *checkpoint_time;
  }
  return metadata.artifact->id.to_string() > checkpoint_id.value_or("");
}

}  // namespace zari::dict::checkpoint_worker

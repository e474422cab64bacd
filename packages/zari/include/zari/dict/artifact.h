// Keeping dictionary.db in a known state: the schema at start-up, the provisioned test, the
// full-text trigger repair, the schema helpers that an artifact install also uses, and the
// artifact's download and install.
//
// The attached schema `dict` is in one of these states: empty (no table), grace (the tables of
// schema version 3, empty, marked by user_version 0 and application_id 3), provisioned
// (user_version 3) or other (anything else), which ensure_schema wipes and replaces by grace.
//
// Thread-safety: the functions run on the caller's thread; those taking the pool hold one pooled
// connection for their whole duration.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "sqlite/connection.h"
#include "sqlite/pool.h"
#include "zari/platform/native.h"

namespace zari::dict::artifact {

inline constexpr const char* kLogTarget = "zari::dict::artifact";

// 1 MiB, the unit of download progress.
inline constexpr std::uint64_t kProgressUnit = 1048576;
// The decompressed artifact may be this many times its compressed size, or the floor, whichever
// is larger; a real dictionary expands about 1.5 times, so a larger expansion is a forgery or a
// decompression bomb and is refused before it fills the disk.
inline constexpr std::uint64_t kMaxArtifactExpansion = 50;
inline constexpr std::uint64_t kArtifactExpansionFloor = 16 * kProgressUnit;
// Seconds without a byte of the artifact after which the download fails as a transient error.
inline constexpr std::chrono::seconds kDownloadStallLimit{60};

// Receives (count, total) in whole MiB of the encrypted body while a download with a known
// Content-Length runs: once per change of the count, the first piece included.
using DownloadProgress = std::function<void(std::uint64_t count, std::uint64_t total)>;

// An artifact as the checkpoint page that asked for it named it.
struct ArtifactIdentity {
  std::string id;               // lower-case hyphenated UUID text
  std::int64_t updated_at = 0;  // microseconds since the Unix epoch
  bool operator==(const ArtifactIdentity&) const = default;
};

struct DownloadOutcome {
  bool via_ipv4 = false;  // the IPv4-bound client served the response
};

// Fetches GET dictionary/artifact?schema_version=3 and decrypts it as it arrives into a nameless
// scratch file beside `file`; only once the whole stream authenticated is it decompressed into
// `file`, which stays open (and locked) for the install. Fails on a status outside 2xx (the
// backend error answer), a stall of kDownloadStallLimit, a bad tag or a short payload (nothing
// then reaches `file`), a zstd stream that expands past the bound below or whose last frame is not
// complete; the file's content is then to be discarded.
common::Result<DownloadOutcome> download_artifact(platform::native::ArtifactSink& file,
                                                  const DownloadProgress& progress);

// Succeeds for the schema version this build installs; else "artifact carries device schema {};
// this build installs schema {}".
common::Status check_artifact_schema(std::int32_t user_version);

// Called inside the install's write transaction; an error aborts the install (the lease re-check).
using InstallGuard = std::function<common::Status()>;

// Installs the plain SQLite file at `artifact_path` into the encrypted `dictionary_path` in one
// transaction: our own schema laid out, the six content tables copied by explicit column lists
// from the file attached read-only (a file whose tables or columns differ fails), triggers and
// full-text indexes rebuilt, foreign keys checked, `guard` consulted before the commit; then the
// WAL is checkpointed and truncated. On error dictionary.db is unchanged.
common::Status install_artifact(const std::string& dictionary_path,
                                const std::string& artifact_path, const InstallGuard& guard = {});

// The artifact that the last install came from, as the page that asked for it named it (user.db's
// settings); none when no page asked for it or nothing was installed.
common::Result<std::optional<ArtifactIdentity>> installed_artifact(const sqlite::DbPool& pool);
// Records it after an install (none removes the record).
common::Status remember_installed_artifact(const sqlite::DbPool& pool,
                                           const std::optional<ArtifactIdentity>& artifact);

// Test hook: called by every install after its commit, before the checkpoint (none when empty).
void set_install_committed_hook_for_tests(std::function<void()> hook);

// Test hook: the stall limit of the next downloads (kDownloadStallLimit when never set).
void set_download_stall_limit_for_tests(std::chrono::seconds limit);

// Rows that the maintenance queries read.
struct SchemaObject {
  std::string name;
  std::string sql;
};
struct UserVersionRow {
  std::int32_t user_version = 0;
};
struct DatabaseListRow {
  std::string name;
  std::string file;
};
struct TextRow {
  std::string value;
};
struct ApplicationIdRow {
  std::int32_t application_id = 0;
};
struct CountRow {
  std::int64_t count = 0;
};

// Leaves `dict` provisioned and untouched, or at the grace schema; a file in any other state is
// logged, wiped and laid out again. The check and the lay-out are one transaction.
common::Status ensure_schema(const sqlite::DbPool& pool);

// True exactly when `dict` is at schema version 3.
common::Result<bool> is_provisioned(const sqlite::DbPool& pool);

// Re-creates the full-text triggers of `dict` when their number is wrong and then rebuilds the
// four full-text indexes, in one transaction.
common::Status repair_fts_triggers(const sqlite::DbPool& pool);

// The file path of the attached `dict` database; fails for an in-memory attachment.
common::Result<std::string> dictionary_path(const sqlite::DbPool& pool);

// Drops every trigger, virtual table and table of `schema` (user_version and application_id stay).
common::Status wipe_schema(sqlite::Connection& connection, std::string_view schema);

// The built-in script with each created object and the version pragma qualified by `schema`.
std::string qualified_schema_sql(std::string_view schema);

// Where the object name of a CREATE TABLE / VIRTUAL TABLE / INDEX / TRIGGER or PRAGMA line starts.
std::optional<std::size_t> schema_object_start(std::string_view line);

// Re-creates the script's triggers in `schema` when their count differs; true when it did.
common::Result<bool> ensure_fts_triggers(sqlite::Connection& connection, std::string_view schema);

// Rebuilds the four full-text indexes; `prefix` is "dict." or "" (dictionary.db as main).
common::Status rebuild_fts(sqlite::Connection& connection, std::string_view prefix);

}  // namespace zari::dict::artifact

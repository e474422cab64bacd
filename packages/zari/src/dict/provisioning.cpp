// Provisioning under the lease, the checkpoint sync of all languages and the dictionary steps of a
// sync pass.
//
// Invariants: after a claim the lease is released on every path, and the heartbeat is stopped
// before that; once the artifact path is formed, the side file this run created is removed on
// every outcome (a file that another process holds is never touched); the install commits only
// while this process still holds the lease; every run sends DictFailed for a failure after the
// claim (DictDeferred when another process still holds the side file) and nothing after
// DictCompleted; a side file left by a killed run is removed only by a
// run that holds both the lease and the file's lock.
#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/log.h"
#include "zari/dict/artifact.h"
#include "zari/dict/checkpoint_worker.h"
#include "zari/dict/replicator.h"
#include "zari/platform/native.h"
#include "zari/sync/failure.h"
#include "zari/sync/lease.h"
#include "zari/sync/progress.h"
#include "zari/track.h"

namespace zari::dict::replicator {
namespace {

using sync::SyncProgress;
using sync::SyncType;
namespace native = platform::native;

// The body of a provisioning run after the claim.
common::Status download_and_install(const sqlite::DbPool& pool, const ProgressSink& sink,
                                    const std::string& holder) {
  NEMLO_TRY_ASSIGN(std::string dictionary, artifact::dictionary_path(pool));
  const std::string side = dictionary + ".artifact";
  common::log::info(artifact::kLogTarget, "dictionary artifact download starting");
  auto file = native::ArtifactSink::create(side);
  if (!file.ok()) {
    if (file.error().find<native::ArtifactInUse>() == nullptr) native::ArtifactSink::remove(side);
    return std::move(file).error();
  }
  common::Status installed = [&]() -> common::Status {
    NEMLO_TRY_ASSIGN(
        artifact::DownloadOutcome outcome,
        artifact::download_artifact(*file, [&](std::uint64_t count, std::uint64_t total) {
          sink(SyncProgress::DictProgress{kAllLanguages, SyncType::Snapshot,
                                          static_cast<std::int64_t>(count),
                                          static_cast<std::int64_t>(total)});
        }));
    if (outcome.via_ipv4) {
      common::log::warn(artifact::kLogTarget,
                        "dictionary artifact downloaded only via the ipv4 fallback");
      track::track(pool, "sync.recover", {{"subsystem", "dictionaries"}, {"fallback", "ipv4"}});
    }
    common::log::info(artifact::kLogTarget, "dictionary artifact downloaded; installing");
    sink(SyncProgress::DictInstalling{kAllLanguages});
    NEMLO_TRY(artifact::install_artifact(dictionary, side, [&]() -> common::Status {
      NEMLO_TRY_ASSIGN(sqlite::PooledConnection connection, pool->get());
      NEMLO_TRY_ASSIGN(bool held, sync::holds_lease(connection, holder));
      if (held) return common::ok();
      return common::Error(
          "the sync lease was lost during the install; another process provisions");
    }));
    return common::ok();
  }();
  native::ArtifactSink::remove(side);
  return installed;
}

// A run killed after its install committed leaves the side file, the whole dictionary in the
// clear, and the runs after it never provision again to remove it. A run that does not provision
// removes it, under the lease and the file's lock, so that no provisioning run's file is touched.
void remove_leftover_side_file(const sqlite::DbPool& pool) {
  auto dictionary = artifact::dictionary_path(pool);
  if (!dictionary.ok()) return;  // in memory: there is no side file
  const std::string side = *dictionary + ".artifact";
  std::error_code missing;
  if (!std::filesystem::exists(side, missing)) return;
  const std::string holder = native::process_identity();
  auto claimed = sync::try_claim_lease(pool, holder, sync::kLeaseTtl);
  if (!claimed.ok()) {
    common::log::warn(kLogTarget, "lease claim: {}", claimed.error().message());
    return;
  }
  if (!*claimed) return;  // a provisioning run owns the file, or the next run removes it
  if (auto file = native::ArtifactSink::create(side); file.ok()) {
    native::ArtifactSink::remove(side);
    common::log::info(artifact::kLogTarget, "left-over dictionary artifact file removed");
  } else {
    common::log::warn(artifact::kLogTarget, "left-over dictionary artifact file stays: {}",
                      file.error().message());
  }
  if (common::Status released = sync::release_lease(pool, holder); !released.ok()) {
    common::log::warn(kLogTarget, "lease release: {}", released.error().message());
  }
}

// The errors of a chain joined by ": ", outermost first.
std::string chain_text(const common::Error& error) {
  return error.chain();
}

}  // namespace

common::Result<bool> provision_under_lease(
    const sqlite::DbPool& pool, const ProgressSink& sink,
    const std::optional<artifact::ArtifactIdentity>& offered) {
  const std::string holder = native::process_identity();
  NEMLO_TRY_ASSIGN(bool claimed, sync::try_claim_lease(pool, holder, sync::kLeaseTtl));
  if (!claimed) {
    common::log::info(kLogTarget, "dictionary artifact provisioning held elsewhere; deferring");
    sink(SyncProgress::DictDeferred{kAllLanguages});
    return false;
  }
  common::Status body = common::ok();
  {
    sync::LeaseHeartbeat heartbeat(pool, holder, sync::kLeaseTtl, sync::kLeaseHeartbeatInterval);
    sink(SyncProgress::DictStarted{kAllLanguages, SyncType::Snapshot});
    body = download_and_install(pool, sink, holder);
  }
  if (common::Status released = sync::release_lease(pool, holder); !released.ok()) {
    common::log::warn(kLogTarget, "lease release: {}", released.error().message());
  }
  if (!body.ok() && body.error().find<native::ArtifactInUse>() != nullptr) {
    // A holder whose lease lapsed while it was stopped still writes the file: the lease's
    // ordinary contention, to be waited out like a held lease.
    common::log::warn(kLogTarget, "{}; deferring", body.error().message());
    sink(SyncProgress::DictDeferred{kAllLanguages});
    return false;
  }
  if (!body.ok()) {
    sink(SyncProgress::DictFailed{kAllLanguages, SyncType::Snapshot, chain_text(body.error()),
                                  sync::failure_cause(body.error())});
    return std::move(body).error();
  }
  if (common::Status remembered = artifact::remember_installed_artifact(pool, offered);
      !remembered.ok()) {
    common::log::warn(kLogTarget, "remembering the installed artifact: {}",
                      remembered.error().message());
  }
  sink(SyncProgress::DictCompleted{kAllLanguages, SyncType::Snapshot});
  common::log::info(kLogTarget, "dictionary artifact provisioned");
  return true;
}

common::Result<std::optional<artifact::ArtifactIdentity>> sync_checkpoints(
    const sqlite::DbPool& pool, const ProgressSink& sink) {
  NEMLO_TRY_ASSIGN(std::vector<models::language::Language> languages, list_languages(pool));
  for (const models::language::Language& language : languages) {
    common::log::info(kLogTarget, "{} sync starting from {} {}", language.name,
                      language.synced_at.value_or(0), language.synced_id.value_or(""));
    sink(SyncProgress::DictStarted{language.name, SyncType::Checkpoint});
    common::Result<std::optional<artifact::ArtifactIdentity>> asked =
        checkpoint_worker::run(pool, language);
    if (!asked.ok()) {
      sink(SyncProgress::DictFailed{language.name, SyncType::Checkpoint, chain_text(asked.error()),
                                    sync::failure_cause(asked.error())});
      return std::move(asked).error();
    }
    if (*asked) return asked;
    sink(SyncProgress::DictCompleted{language.name, SyncType::Checkpoint});
    common::log::info(kLogTarget, "{} checkpoint sync finished", language.name);
  }
  return std::nullopt;
}

common::Status sync_dictionaries(const sqlite::DbPool& pool, const ProgressSink& sink) {
  NEMLO_TRY_ASSIGN(bool provisioned, artifact::is_provisioned(pool));
  if (!provisioned) {
    NEMLO_TRY_ASSIGN(bool installed, provision_under_lease(pool, sink));
    if (!installed) return common::ok();
  } else {
    remove_leftover_side_file(pool);
  }
  NEMLO_TRY(artifact::repair_fts_triggers(pool));
  bool provisioned_again = false;
  while (true) {
    NEMLO_TRY_ASSIGN(std::optional<artifact::ArtifactIdentity> asked, sync_checkpoints(pool, sink));
    if (!asked || provisioned_again) return common::ok();
    provisioned_again = true;
    NEMLO_TRY_ASSIGN(bool installed, provision_under_lease(pool, sink, asked));
    if (!installed) return common::ok();
  }
}

}  // namespace zari::dict::replicator

// Provisioning under the lease, the checkpoint sync of all languages and the dictionary steps of a
// sync pass.
//
// Invariants: after a claim the lease is released on every path, and the heartbeat is stopped
// before that; once the artifact path is formed, the side file this run created is removed on
// every outcome (a file that another process holds is never touched); the install commits only
// while this process still holds the lease; every run sends DictFailed for a failure after the
// claim and nothing after DictCompleted.
#include <fmt/format.h>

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

// The body of a provisioning run after the claim; the identity of the installed artifact.
common::Result<std::optional<artifact::ArtifactIdentity>> download_and_install(
    const sqlite::DbPool& pool, const ProgressSink& sink, const std::string& holder) {
  NEMLO_TRY_ASSIGN(std::string dictionary, artifact::dictionary_path(pool));
  const std::string side = dictionary + ".artifact";
  common::log::info(artifact::kLogTarget, "dictionary artifact download starting");
  auto file = native::ArtifactSink::create(side);
  if (!file.ok()) {
    if (file.error().find<native::ArtifactInUse>() == nullptr) native::ArtifactSink::remove(side);
    return std::move(file).error();
  }
  auto installed = [&]() -> common::Result<std::optional<artifact::ArtifactIdentity>> {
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
    return outcome.artifact;
  }();
  native::ArtifactSink::remove(side);
  return installed;
}

// The errors of a chain joined by ": ", outermost first.
std::string chain_text(const common::Error& error) {
  return error.chain();
}

}  // namespace

common::Result<bool> provision_under_lease(const sqlite::DbPool& pool, const ProgressSink& sink) {
  const std::string holder = native::process_identity();
  NEMLO_TRY_ASSIGN(bool claimed, sync::try_claim_lease(pool, holder, sync::kLeaseTtl));
  if (!claimed) {
    common::log::info(kLogTarget, "dictionary artifact provisioning held elsewhere; deferring");
    sink(SyncProgress::DictDeferred{kAllLanguages});
    return false;
  }
  common::Result<std::optional<artifact::ArtifactIdentity>> body = std::nullopt;
  {
    sync::LeaseHeartbeat heartbeat(pool, holder, sync::kLeaseTtl, sync::kLeaseHeartbeatInterval);
    sink(SyncProgress::DictStarted{kAllLanguages, SyncType::Snapshot});
    body = download_and_install(pool, sink, holder);
  }
  if (common::Status released = sync::release_lease(pool, holder); !released.ok()) {
    common::log::warn(kLogTarget, "lease release: {}", released.error().message());
  }
  if (!body.ok()) {
    sink(SyncProgress::DictFailed{kAllLanguages, SyncType::Snapshot, chain_text(body.error()),
                                  sync::failure_cause(body.error())});
    return std::move(body).error();
  }
  if (common::Status remembered = artifact::remember_installed_artifact(pool, *body);
      !remembered.ok()) {
    common::log::warn(kLogTarget, "remembering the installed artifact: {}",
                      remembered.error().message());
  }
  sink(SyncProgress::DictCompleted{kAllLanguages, SyncType::Snapshot});
  common::log::info(kLogTarget, "dictionary artifact provisioned");
  return true;
}

common::Result<bool> sync_checkpoints(const sqlite::DbPool& pool, const ProgressSink& sink) {
  NEMLO_TRY_ASSIGN(std::vector<models::language::Language> languages, list_languages(pool));
  for (const models::language::Language& language : languages) {
    common::log::info(kLogTarget, "{} sync starting from {} {}", language.name,
                      language.synced_at.value_or(0), language.synced_id.value_or(""));
    sink(SyncProgress::DictStarted{language.name, SyncType::Checkpoint});
    common::Result<bool> asked = checkpoint_worker::run(pool, language);
    if (!asked.ok()) {
      sink(SyncProgress::DictFailed{language.name, SyncType::Checkpoint, chain_text(asked.error()),
                                    sync::failure_cause(asked.error())});
      return std::move(asked).error();
    }
    if (*asked) return true;
    sink(SyncProgress::DictCompleted{language.name, SyncType::Checkpoint});
    common::log::info(kLogTarget, "{} checkpoint sync finished", language.name);
  }
  return false;
}

common::Status sync_dictionaries(const sqlite::DbPool& pool, const ProgressSink& sink) {
  NEMLO_TRY_ASSIGN(bool provisioned, artifact::is_provisioned(pool));
  if (!provisioned) {
    NEMLO_TRY_ASSIGN(bool installed, provision_under_lease(pool, sink));
    if (!installed) return common::ok();
  }
  NEMLO_TRY(artifact::repair_fts_triggers(pool));
  bool provisioned_again = false;
  while (true) {
    NEMLO_TRY_ASSIGN(bool asked, sync_checkpoints(pool, sink));
    if (!asked || provisioned_again) return common::ok();
    provisioned_again = true;
    NEMLO_TRY_ASSIGN(bool installed, provision_under_lease(pool, sink));
    if (!installed) return common::ok();
  }
}

}  // namespace zari::dict::replicator

// What the interface shows of the dictionary sync (DictionarySyncStatus), how each progress event
// changes it (fold_progress) and its JSON form, the payload of "dictionary_sync_status" and the
// reply of get_dictionary_sync_status.
//
// Plain values with no lock of their own: the windowed application changes its status only under
// its dictionary-sync lock and sends copies. Only snapshot events touch the status.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "zari/sync/progress.h"

namespace zari::sync::status {

enum class DictionarySyncPhase { Idle, Downloading, Installing, Failed };

// "idle", "downloading", "installing" or "failed".
std::string_view to_text(DictionarySyncPhase phase);

struct DictionarySyncStatus {
  bool provisioned = false;  // the dictionary database holds an installed artifact
  DictionarySyncPhase phase = DictionarySyncPhase::Idle;
  std::optional<std::int32_t> downloaded_mb;       // MiB of the artifact downloaded so far
  std::optional<std::int32_t> total_mb;            // the artifact's size in MiB
  std::optional<std::string> error;                // the last failed provisioning's message
  FailureCause error_cause = FailureCause::Other;  // what broke that provisioning off

  // Idle, nothing downloaded, no error.
  static DictionarySyncStatus initial(bool provisioned);
  // Back to idle without the error before a run; `provisioned` and the sizes stay.
  void start_run();

  bool operator==(const DictionarySyncStatus&) const = default;
};

// Applies one event; true when it was applied (even if nothing changed), false for card events
// and for every event of a checkpoint run.
bool fold_progress(DictionarySyncStatus& status, const SyncProgress& progress);

// "offline", "refused" or "interrupted"; nullopt for Other.
std::optional<std::string_view> to_text(FailureCause cause);

// {"provisioned":..,"phase":..,"downloaded_mb":..,"total_mb":..,"error":..,"error_kind":..},
// every key present; "error_kind" is the failure's cause, null when it is unknown or none.
nlohmann::ordered_json to_json(const DictionarySyncStatus& status);
// The compact text of to_json.
std::string to_json_text(const DictionarySyncStatus& status);

}  // namespace zari::sync::status

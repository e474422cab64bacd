// The dictionary-sync status: folding of progress events and the JSON form.
//
// Invariants: only snapshot events and the two installing events change the status; every applied
// event answers true, so a listener that emits on true emits once per applied event; sizes that
// do not fit 32 bits are shown as the largest 32-bit value.
#include "zari/sync/status.h"

#include <limits>

namespace zari::sync::status {
namespace {

using Phase = DictionarySyncPhase;

// Values outside the 32-bit range on either side give the same result: 3,000,000,000 and
// -3,000,000,000 both become 2147483647. A small negative such as -1 fits and passes through
// unchanged.
std::int32_t clamp_mib(std::int64_t value) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  return value > kMax || value < kMin ? kMax : static_cast<std::int32_t>(value);
}

struct Fold {
  DictionarySyncStatus& status;

  bool operator()(const SyncProgress::CardsStarted&) const { return false; }
  bool operator()(const SyncProgress::CardsPulled&) const { return false; }
  bool operator()(const SyncProgress::CardsCompleted&) const { return false; }
  bool operator()(const SyncProgress::DictStarted& e) const {
    if (e.sync_type != SyncType::Snapshot) return false;
    status.phase = Phase::Downloading;
    status.downloaded_mb.reset();
    status.total_mb.reset();
    status.error.reset();
    status.error_cause = FailureCause::Other;
    return true;
  }
  bool operator()(const SyncProgress::DictProgress& e) const {
    if (e.sync_type != SyncType::Snapshot) return false;
    status.phase = Phase::Downloading;
    status.downloaded_mb = clamp_mib(e.count);
    status.total_mb = clamp_mib(e.total_count);
    return true;
  }
  bool operator()(const SyncProgress::DictInstalling&) const {
    status.phase = Phase::Installing;
    return true;
  }
  bool operator()(const SyncProgress::DictCompleted& e) const {
    if (e.sync_type != SyncType::Snapshot) return false;
    status.provisioned = true;
    status.phase = Phase::Idle;
    status.downloaded_mb.reset();
    status.total_mb.reset();
    return true;
  }
  bool operator()(const SyncProgress::DictDeferred&) const {
    status.phase = Phase::Installing;
    return true;
  }
  bool operator()(const SyncProgress::DictFailed& e) const {
    if (e.sync_type != SyncType::Snapshot) return false;
    status.phase = Phase::Failed;
    status.error = e.error;
    status.error_cause = e.cause;
    return true;
  }
};

// Both arms are wrapped in the JSON type because the conditional operator needs one common type.
// An empty optional becomes an explicit null, so the key stays in the object.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string_view to_text(DictionarySyncPhase phase) {
  switch (phase) {
    case Phase::Idle:
      return "idle";
    case Phase::Downloading:
      return "downloading";
    case Phase::Installing:
      return "installing";
    case Phase::Failed:
      return "failed";
  }
  // Reached only for a value outside the enum. The switch has no default, which lets the compiler
  // warn when a new phase is not handled.
  return "idle";
}

DictionarySyncStatus DictionarySyncStatus::initial(bool provisioned) {
  DictionarySyncStatus status;
  status.provisioned = provisioned;
  return status;
}

void DictionarySyncStatus::start_run() {
  phase = Phase::Idle;
  error.reset();
  error_cause = FailureCause::Other;
}

std::optional<std::string_view> to_text(FailureCause cause) {
  switch (cause) {
    case FailureCause::Offline:
      return "offline";
    case FailureCause::Refused:
      return "refused";
    case FailureCause::Interrupted:
      return "interrupted";
    case FailureCause::Other:
      break;
  }
  return std::nullopt;
}

bool fold_progress(DictionarySyncStatus& status, const SyncProgress& progress) {
  return std::visit(Fold{status}, progress.event);
}

nlohmann::ordered_json to_json(const DictionarySyncStatus& status) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["provisioned"] = status.provisioned;
  out["phase"] = to_text(status.phase);
  out["downloaded_mb"] = or_null(status.downloaded_mb);
  out["total_mb"] = or_null(status.total_mb);
  out["error"] = or_null(status.error);
  out["error_kind"] = status.error ? or_null(to_text(status.error_cause)) : nullptr;
  return out;
}

std::string to_json_text(const DictionarySyncStatus& status) {
  // With -1 the text is a single line. The replace handler matters for the error text: invalid
  // UTF-8 in it would otherwise make dump throw.
  return to_json(status).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zari::sync::status

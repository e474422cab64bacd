// One progress event of a sync run (SyncProgress) and the sink a run hands its events to.
//
// A run does not know who listens: its caller passes a sink, and the run calls it in line at fixed
// points with each event by value. The card pass emits the three card events; the dictionary
// provisioning and the per-language dictionary sync emit the dictionary events. Plain values; any
// thread may use them.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace zari::dict::replicator {

// The kind of a dictionary sync step: incremental sync of one language from its checkpoint, or
// the download and install of the whole dictionary artifact.
enum class SyncType { Checkpoint, Snapshot };

// "Checkpoint" or "Snapshot".
std::string_view to_text(SyncType type);

}  // namespace zari::dict::replicator

namespace zari::sync {

using dict::replicator::SyncType;

// What broke a failed step off, as far as its error tells: the server could not be reached at
// all, it answered with a refusal, or the transfer was cut after it began; Other otherwise.
enum class FailureCause { Other, Offline, Refused, Interrupted };

struct SyncProgress {
  struct CardsStarted {
    bool operator==(const CardsStarted&) const = default;
  };
  struct CardsPulled {
    bool operator==(const CardsPulled&) const = default;
  };
  struct CardsCompleted {
    bool operator==(const CardsCompleted&) const = default;
  };
  struct DictStarted {
    std::string lang;
    SyncType sync_type = SyncType::Checkpoint;
    bool operator==(const DictStarted&) const = default;
  };
  // `count` of `total_count`, in the producer's unit (whole MiB for a snapshot download).
  struct DictProgress {
    std::string lang;
    SyncType sync_type = SyncType::Checkpoint;
    std::int64_t count = 0;
    std::int64_t total_count = 0;
    bool operator==(const DictProgress&) const = default;
  };
  struct DictInstalling {
    std::string lang;
    bool operator==(const DictInstalling&) const = default;
  };
  struct DictCompleted {
    std::string lang;
    SyncType sync_type = SyncType::Checkpoint;
    bool operator==(const DictCompleted&) const = default;
  };
  struct DictDeferred {
    std::string lang;
    bool operator==(const DictDeferred&) const = default;
  };
  struct DictFailed {
    std::string lang;
    SyncType sync_type = SyncType::Checkpoint;
    std::string error;
    FailureCause cause = FailureCause::Other;
    bool operator==(const DictFailed&) const = default;
  };

  using Event = std::variant<CardsStarted, CardsPulled, CardsCompleted, DictStarted, DictProgress,
                             DictInstalling, DictCompleted, DictDeferred, DictFailed>;

  // Any of the variants above converts into an event.
  template <class Variant,
            class = std::enable_if_t<std::is_constructible_v<Event, Variant&&> &&
                                     !std::is_same_v<std::decay_t<Variant>, SyncProgress>>>
  SyncProgress(Variant&& variant)  // NOLINT(google-explicit-constructor)
      : event(std::forward<Variant>(variant)) {}

  // The variant's fields, or nullptr when the event is another one.
  template <class Variant>
  const Variant* as() const {
    return std::get_if<Variant>(&event);
  }

  bool operator==(const SyncProgress&) const = default;

  Event event;
};

// The debug form: `CardsPulled`, or `DictProgress { lang: "all", sync_type: Snapshot, count: 12,
// total_count: 85 }` with texts quoted and escaped.
std::string to_debug_string(const SyncProgress& progress);

// Where a run sends its events; called in line, must not fail.
using ProgressSink = std::function<void(SyncProgress)>;

}  // namespace zari::sync

// "{}" of an event is its debug form, so that log templates read "sync progress: {}".
template <>
struct fmt::formatter<zari::sync::SyncProgress> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const zari::sync::SyncProgress& progress, Context& context) const {
    return fmt::formatter<std::string_view>::format(zari::sync::to_debug_string(progress), context);
  }
};

// Usage events into the event spool, and the batch context.
//
// Invariants: neither function fails or throws to its caller; a lost event leaves one warning
// line with the event name and the error's own message, never its properties.
#include "zari/track.h"

#include "common/clock.h"
#include "common/log.h"
#include "zari/queries/event_spool.h"
#include "zari/settings.h"

namespace zari::track {
namespace {

constexpr std::string_view kTarget = "zari::track";
// The system named in every batch context (this build's platform).
constexpr std::string_view kOperatingSystem = "linux";

}  // namespace

void track(const sqlite::DbPool& pool, std::string_view name, nlohmann::json properties) {
  const std::string event(name);
  const common::Time now = common::clock::now();
  // Invalid UTF-8 in a property is replaced rather than thrown.
  const std::string props =
      properties.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto connection = pool->get();
  common::Status stored = connection.ok()
                              ? queries::event_spool::append(**connection, event, now, props)
                              : common::Status(std::move(connection).error());
  if (!stored.ok()) common::log::warn(kTarget, "track {}: {}", event, stored.error().message());
}

nlohmann::ordered_json context(const sqlite::DbPool& pool) {
  auto id = settings::install_id(pool);
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["install_id"] = id.ok() ? *id : std::string();
  out["os"] = kOperatingSystem;
  return out;
}

}  // namespace zari::track

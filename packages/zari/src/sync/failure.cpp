// Failure reporting of sync steps.
//
// Invariants: the order is fixed (log line, spooled event, crash report); the log line and the
// event carry the same one-line chain, scrubbed of secrets; the crash report's tag lives in a
// scope of its own, so later reports of the process do not carry it.
#include "zari/sync/failure.h"

#include <nlohmann/json.hpp>

#include "common/crash_report.h"
#include "common/log.h"
#include "darurored/error.h"
#include "darurored/http/client.h"
#include "zari/track.h"

namespace zari::sync {
namespace {

constexpr std::string_view kTarget = "zari::sync";

}  // namespace

FailureCause failure_cause(const common::Error& error) {
  namespace http = darurored::http;
  for (const common::Error::Link& link : error.links()) {
    if (const auto* failed = std::any_cast<http::HttpError>(&link.detail)) {
      if (failed->connect) return FailureCause::Offline;
      if (failed->kind == http::ErrorKind::kStatus) return FailureCause::Refused;
      return FailureCause::Interrupted;
    }
    if (std::any_cast<darurored::KestoError>(&link.detail) != nullptr) {
      return FailureCause::Refused;
    }
  }
  return FailureCause::Other;
}

void report_failure(const sqlite::DbPool& pool, std::string_view area, const common::Error& error) {
  const bool transient = darurored::error::is_transient(error);
  const std::string chain = common::crash_report::scrub(error.chain());

  if (transient) {
    common::log::warn(kTarget, "sync {} unreachable: {}", area, chain);
  } else {
    common::log::error(kTarget, "sync {} error: {}", area, chain);
  }

  track::track(pool, "sync.fail",
               {{"subsystem", std::string(area)}, {"error", chain}, {"transient", transient}});

  if (transient) return;
  common::crash_report::Hub& hub = common::crash_report::current();
  if (!hub.is_active()) return;
  hub.push_scope();
  hub.set_tag("sync.subsystem", std::string(area));
  (void)hub.capture_error(error);
  hub.pop_scope();
}

}  // namespace zari::sync

// Usage events into the event spool, the batch context, and the upload of the spool.
//
// Invariants: track() and context() never fail or throw to their caller; a lost event leaves one
// warning line with the event name and the error's own message, never its properties. The upload
// never holds a connection across a request, and deletes only rows whose batch was accepted.
#include "zari/track.h"

#include "cipher_utils/cipher.h"
#include "common/base64.h"
#include "common/clock.h"
#include "common/json.h"
#include "common/log.h"
#include "darurored/endpoints.h"
#include "zari/account.h"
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

std::optional<darurored::api::types::IngestParamsEventsItem> to_ingest_item(
    const models::spooled_event::SpooledEvent& row) {
  auto name = darurored::api::types::IngestParamsEventsItemName::try_from(row.name);
  if (!name.ok()) return std::nullopt;
  darurored::api::types::IngestParamsEventsItem item{std::nullopt, std::move(name).value(),
                                                     row.occurred_at, std::nullopt, std::nullopt};
  nlohmann::json props = common::json::parse(row.props);
  if (props.is_object()) item.props = std::move(props);
  return item;
}

namespace {

// Layers 1 to 4 of an upload: the batch JSON, sealed with the payload key, in base64, as {"d"}.
common::Result<nlohmann::json> upload_body(const darurored::api::types::IngestParams& batch) {
  const std::string text = darurored::api::types::to_json_text(batch);
  NEMLO_TRY_ASSIGN(common::Bytes sealed, cipher_utils::encrypt(common::as_bytes(text)));
  return nlohmann::json{{"d", common::base64::encode(sealed)}};
}

}  // namespace

common::Result<std::int64_t> flush_through(const sqlite::DbPool& pool, std::int64_t highest_id) {
  NEMLO_TRY_ASSIGN(auto account, account::get_account(pool));
  std::optional<std::string> token;
  if (account) token = std::move(account->token);

  std::int64_t total = 0;
  while (true) {
    std::vector<models::spooled_event::SpooledEvent> rows;
    {
      NEMLO_TRY_ASSIGN(auto connection, pool->get());
      NEMLO_TRY(queries::event_spool::trim(*connection));
      NEMLO_TRY_ASSIGN(rows, queries::event_spool::batch(*connection, highest_id));
    }
    if (rows.empty()) return total;

    darurored::api::types::IngestParams batch;
    batch.context = nlohmann::json(context(pool));
    for (const auto& row : rows) {
      if (auto item = to_ingest_item(row)) batch.events.push_back(std::move(*item));
    }
    NEMLO_TRY_ASSIGN(nlohmann::json body, upload_body(batch));
    NEMLO_TRY(darurored::ingest_events(token, body));

    NEMLO_TRY_ASSIGN(auto connection, pool->get());
    NEMLO_TRY(queries::event_spool::delete_through(*connection, rows.back().id));
    total += static_cast<std::int64_t>(rows.size());
  }
}

}  // namespace zari::track

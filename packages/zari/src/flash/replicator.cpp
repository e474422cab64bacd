// Single-card pushes.
//
// Invariants: a push reads the account before anything else and sends nothing without one; a card
// whose ids are not UUID text is never sent.
#include "zari/flash/replicator.h"

#include "common/log.h"
#include "darurored/endpoints.h"
#include "flash/sendable.h"
#include "zari/account.h"
#include "zari/flash/review_push_worker.h"
#include "zari/flash/server_cards.h"
#include "zari/queries/cards.h"

namespace zari::flash::replicator {
namespace {

// Sends one local card change to the server, then records the outcome in the local database.
// Creates and updates share one path and differ in the request function and the log texts, while a
// delete removes the local row once the server has accepted it. Without a stored account a push
// returns ok and sends nothing, so ok does not prove that the server was reached. A failed card
// request is logged here and also returned to the caller.
constexpr std::string_view kTarget = "zari::flash::replicator";

using models::card::Card;
namespace api = darurored::api::types;

common::Error not_sendable(const Card& card) {
  common::log::warn(kTarget, "card {} left out of the push: its id or entry id is not a UUID",
                    card.id);
  return common::Error(fmt::format("card {} has an id or entry id that is not a UUID", card.id));
}

// Pushes one card through `send` (create or update) and marks it with the answer's `updated_at`.
common::Status push_card(const sqlite::DbPool& pool, Card card, std::string_view done_line,
                         std::string_view failed_line,
                         common::Result<api::Card> (*send)(std::string_view,
                                                           const api::CardParamsCard&)) {
  NEMLO_TRY_ASSIGN(std::optional<account::Account> stored, account::get_account(pool));
  if (!stored) return common::ok();
  if (!has_uuid_ids(card)) return not_sendable(card);
  auto answer = send(stored->token, api::CardParamsCard::from(card));
  if (!answer.ok()) {
    common::log::error(kTarget, "{}: {}", failed_line, answer.error().message());
    // Leaving here skips the marking below, so a card the server refused keeps its previous sync
    // mark.
    return std::move(answer).error();
  }
  NEMLO_TRY(mark_card_synced(pool, card, answer->updated_at));
  common::log::info(kTarget, "{} {}", done_line, card.id);
  return common::ok();
}

}  // namespace

common::Status mark_card_synced(const sqlite::DbPool& pool, const Card& card, common::Time time) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  // The card is the copy that was sent, so its updated_at names the version the server received,
  // even if the row has been edited since. In push_card, the time beside it comes from the
  // server's answer and not from the local clock.
  return queries::cards::mark_synced(*connection, card.id, card.updated_at, time);
}

common::Status push_created_card(const sqlite::DbPool& pool, Card card) {
  return push_card(pool, std::move(card), "card create synced", "sync create failed",
                   &darurored::create_card);
}

common::Status push_updated_card(const sqlite::DbPool& pool, Card card) {
  return push_card(pool, std::move(card), "card update synced", "sync update failed",
                   &darurored::update_card);
}

common::Status push_deleted_card(const sqlite::DbPool& pool, std::string card_id) {
  NEMLO_TRY_ASSIGN(std::optional<account::Account> stored, account::get_account(pool));
  if (!stored) return common::ok();
  // Only the card's own id is at hand here, so has_uuid_ids, which needs a whole card, cannot be
  // used.
  if (!common::Uuid::parse(card_id)) {
    common::log::warn(kTarget, "card {} left out of the push: its id is not a UUID", card_id);
    return common::Error(fmt::format("card id {} is not a UUID", card_id));
  }
  if (auto deleted = darurored::delete_card(stored->token, card_id); !deleted.ok()) {
    common::log::error(kTarget, "sync delete failed: {}", deleted.error().message());
    return std::move(deleted).error();
  }
  // The row goes last: after a failed request it is still there for another attempt. If this step
  // fails, the caller gets an error although the server has already deleted the card.
  NEMLO_TRY(hard_delete_card(pool, card_id));
  common::log::info(kTarget, "card delete synced {}", card_id);
  return common::ok();
}

common::Status push_dirty_reviews(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(std::optional<account::Account> stored, account::get_account(pool));
  if (!stored) return common::ok();
  return review_push_worker::run(pool, stored->token);
}

}  // namespace zari::flash::replicator

// The card push of a sync pass.
//
// Invariants: deletions go before updates, each group in listing order; a card with `deleted_at`
// set is only ever deleted; a card is marked with the listed row's `updated_at`, so an edit made
// meanwhile keeps it to push; no per-card failure fails the worker.
#include "zari/flash/push_worker.h"

#include "common/log.h"
#include "darurored/endpoints.h"
#include "flash/sendable.h"
#include "zari/account.h"
#include "zari/flash/replicator.h"
#include "zari/flash/server_cards.h"
#include "zari/queries/cards.h"

namespace zari::flash::push_worker {
namespace {

constexpr std::string_view kTarget = "zari::flash::push_worker";

using models::card::Card;

void push_deletion(const sqlite::DbPool& pool, std::string_view token, const Card& card) {
  if (auto deleted = darurored::delete_card(token, card.id); !deleted.ok()) {
    common::log::warn(kTarget, "push delete: {}", deleted.error().message());
    return;
  }
  common::log::info(kTarget, "pushed deleted {}", card.id);
  if (auto removed = hard_delete_card(pool, card.id); !removed.ok()) {
    common::log::error(kTarget, "hard delete failed: {}", removed.error().message());
  }
}

void push_update(const sqlite::DbPool& pool, std::string_view token, const Card& card) {
  auto answer = darurored::update_card(token, darurored::api::types::CardParamsCard::from(card));
  if (!answer.ok()) {
    common::log::warn(kTarget, "push update: {}", answer.error().message());
    return;
  }
  common::log::info(kTarget, "pushed updated {}", answer->id.to_string());
  if (auto marked = replicator::mark_card_synced(pool, card, answer->updated_at); !marked.ok()) {
    common::log::error(kTarget, "update synced at failed: {}", marked.error().message());
  }
}

}  // namespace

common::Result<std::vector<Card>> list_cards_to_push(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(std::optional<std::string> user_id, account::current_user_id(pool));
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return queries::cards::cards_to_push(*connection, user_id);
}

common::Status run(const sqlite::DbPool& pool, std::string_view token) {
  NEMLO_TRY_ASSIGN(std::vector<Card> cards, list_cards_to_push(pool));
  common::log::info(kTarget, "{} cards to push", cards.size());
  std::vector<const Card*> deletions;
  std::vector<const Card*> updates;
  for (const Card& card : cards) {
    if (!has_uuid_ids(card)) {
      common::log::warn(kTarget, "card {} left out of the push: its id or entry id is not a UUID",
                        card.id);
      continue;
    }
    (card.deleted_at ? deletions : updates).push_back(&card);
  }
  for (const Card* card : deletions) push_deletion(pool, token, *card);
  for (const Card* card : updates) push_update(pool, token, *card);
  return common::ok();
}

}  // namespace zari::flash::push_worker

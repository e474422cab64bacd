// The card push of a sync pass.
//
// Invariants: deletions go before updates, each group in listing order; a card with `deleted_at`
// set is only ever deleted; a card is marked with the listed row's `updated_at`, so an edit made
// meanwhile (before its chunk's marks) keeps it to push; the marks of up to kMarkChunk accepted
// cards share one transaction; a card the server refuses is logged and the push goes on, but a
// request that gets no answer (unreachable, silent past the stall limit, broken off: see
// flash/unanswered.h) ends the push with that error, every card not yet accepted left to push.
#include "zari/flash/push_worker.h"

#include "common/log.h"
#include "darurored/endpoints.h"
#include "flash/sendable.h"
#include "flash/unanswered.h"
#include "zari/account.h"
#include "zari/db.h"
#include "zari/flash/server_cards.h"
#include "zari/queries/cards.h"

namespace zari::flash::push_worker {
namespace {

constexpr std::string_view kTarget = "zari::flash::push_worker";
// Accepted updates marked synced per transaction.
constexpr std::size_t kMarkChunk = 500;

using models::card::Card;

// Logs a failed request; its error when it got no answer, which ends the push (the next
// requests would wait out the same silence, one after another).
common::Status judge_request(std::string_view line, const common::Error& error) {
  common::log::warn(kTarget, "{}: {}", line, error.message());
  if (went_unanswered(error)) return error;
  return common::ok();
}

common::Status push_deletion(const sqlite::DbPool& pool, std::string_view token, const Card& card) {
  if (auto deleted = darurored::delete_card(token, card.id); !deleted.ok()) {
    return judge_request("push delete", deleted.error());
  }
  common::log::info(kTarget, "pushed deleted {}", card.id);
  if (auto removed = hard_delete_card(pool, card.id); !removed.ok()) {
    common::log::error(kTarget, "hard delete failed: {}", removed.error().message());
  }
  return common::ok();
}

// A card the server accepted, with the server's `updated_at` to store as its `synced_at`.
struct Accepted {
  const Card* card;
  common::Time server_updated_at;
};

// Sends one update: the accepted card when the server took it, nothing when it refused it, the
// error when it got no answer.
common::Result<std::optional<Accepted>> push_update(std::string_view token, const Card& card) {
  auto answer = darurored::update_card(token, darurored::api::types::CardParamsCard::from(card));
  if (!answer.ok()) {
    NEMLO_TRY(judge_request("push update", answer.error()));
    return std::optional<Accepted>();
  }
  common::log::info(kTarget, "pushed updated {}", answer->id.to_string());
  return std::optional<Accepted>(Accepted{&card, answer->updated_at});
}

// Marks the accepted cards of one chunk in one transaction, each under the same condition as
// replicator::mark_card_synced (its `updated_at` still the pushed copy's): one commit for the
// chunk instead of one per card. A mark that fails leaves its card to push.
void mark_accepted(const sqlite::DbPool& pool, const std::vector<Accepted>& accepted) {
  if (accepted.empty()) return;
  auto fail = [](const common::Error& error) {
    common::log::error(kTarget, "update synced at failed: {}", error.message());
  };
  auto connection = pool->get();
  if (!connection.ok()) return fail(connection.error());
  auto writes = sqlite::Transaction::begin_on(**connection, db::kUserSchema);
  if (!writes.ok()) return fail(writes.error());
  for (const Accepted& card : accepted) {
    common::Status marked = queries::cards::mark_synced(
        **connection, card.card->id, card.card->updated_at, card.server_updated_at);
    if (!marked.ok()) fail(marked.error());
  }
  if (common::Status committed = writes->commit(); !committed.ok()) fail(committed.error());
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
  for (const Card* card : deletions) NEMLO_TRY(push_deletion(pool, token, *card));
  std::vector<Accepted> accepted;
  for (const Card* card : updates) {
    auto sent = push_update(token, *card);
    if (!sent.ok()) {
      mark_accepted(pool, accepted);
      return std::move(sent).error();
    }
    if (*sent) accepted.push_back(**sent);
    if (accepted.size() == kMarkChunk) {
      mark_accepted(pool, accepted);
      accepted.clear();
    }
  }
  mark_accepted(pool, accepted);
  return common::ok();
}

}  // namespace zari::flash::push_worker

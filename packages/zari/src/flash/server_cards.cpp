// Server cards into local rows, final deletes and guest adoption, over the card statements.
//
// Invariants: the current user is read before the operation's own connection is taken (never two
// connections at once); a written server card carries the server's `updated_at` as both its
// `updated_at` and its `synced_at`.
#include "zari/flash/server_cards.h"

#include "zari/account.h"
#include "zari/queries/cards.h"

namespace zari::flash {
namespace {

namespace api = darurored::api::types;
using models::card::Card;
using models::card::CardStatus;

CardStatus local_status(api::CardStatus status) {
  switch (status) {
    case api::CardStatus::Later:
      return CardStatus::Later;
    case api::CardStatus::Known:
      return CardStatus::Known;
    case api::CardStatus::Learning:
      break;
  }
  return CardStatus::Learning;
}

}  // namespace

Card local_card_from_server(api::Card card, std::optional<std::string> user_id,
                            bool keep_deleted_at) {
  Card local;
  local.id = card.id.to_string();
  local.user_id = std::move(user_id);
  local.entry_id = card.entry_id.to_string();
  local.target_lang = std::string(api::value_text(card.target_lang));
  local.next_review_at = card.next_review_at;
  local.inserted_at = card.inserted_at;
  local.updated_at = card.updated_at;
  if (keep_deleted_at) local.deleted_at = card.deleted_at;
  local.synced_at = card.updated_at;
  local.notes = std::move(card.notes);
  local.original_url = std::move(card.original_url);
  local.original_page_title = std::move(card.original_page_title);
  local.original_sentence = std::move(card.original_sentence);
  local.stability = card.stability;
  local.difficulty = card.difficulty;
  local.last_reviewed_at = card.last_reviewed_at;
  local.status = local_status(card.status);
  local.accepted_answers = std::move(card.accepted_answers);
  return local;
}

common::Result<Card> create_card_from_kesto_card(const sqlite::DbPool& pool, api::Card card) {
  NEMLO_TRY_ASSIGN(std::optional<std::string> user_id, account::current_user_id(pool));
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return queries::cards::insert_card(
      *connection, local_card_from_server(std::move(card), std::move(user_id), false));
}

common::Result<Card> update_card_from_kesto_card(const sqlite::DbPool& pool, api::Card card) {
  NEMLO_TRY_ASSIGN(std::optional<std::string> user_id, account::current_user_id(pool));
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  // The overwrite leaves out every column without a value, so server nulls keep local values.
  return queries::cards::overwrite_card(
      *connection, local_card_from_server(std::move(card), std::move(user_id), true));
}

common::Status hard_delete_card(const sqlite::DbPool& pool, std::string_view card_id) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return queries::cards::hard_delete(*connection, card_id);
}

common::Status assign_guest_data_to_current_user(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(std::optional<account::Account> stored, account::get_account(pool));
  if (!stored) return common::ok();
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return queries::cards::adopt_guest_data(*connection, stored->user_id);
}

}  // namespace zari::flash

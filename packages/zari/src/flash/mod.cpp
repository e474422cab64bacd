// The card store's operations over the statements on `cards`.
//
// Invariants: every change leaves the card with `synced_at` NULL; an operation holds at most one
// pooled connection at a time and gives it back before it records an event; the current user is
// read before the operation's own connection is taken. Once its write is committed, each change
// starts one detached push of it; the push's outcome never reaches the caller (a failed push
// leaves the card to the next sync pass).
#include "zari/flash/mod.h"

#include <nlohmann/json.hpp>

#include "common/background.h"
#include "common/clock.h"
#include "common/uuid.h"
#include "zari/account.h"
#include "zari/dict/entries.h"
#include "zari/flash/replicator.h"
#include "zari/models/card_associations.h"
#include "zari/queries/cards.h"
#include "zari/track.h"

namespace zari::flash {
namespace {

using models::card::Card;
namespace cards = queries::cards;

// A new card for the entry, owned by `user_id` (none for a guest), due now.
Card new_card(std::string entry_id, std::string_view target_lang,
              const models::card::OriginalContext& context, std::optional<std::string> user_id) {
  Card card;
  card.id = common::new_uuid_text();
  card.user_id = std::move(user_id);
  card.entry_id = std::move(entry_id);
  card.target_lang = std::string(target_lang);
  card.next_review_at = common::clock::now();
  card.inserted_at = common::clock::now();
  card.updated_at = common::clock::now();
  card.original_url = context.url;
  card.original_page_title = context.page_title;
  card.original_sentence = context.sentence;
  card.status = CardStatus::Learning;
  return card;
}

// Soft-deletes one card now and re-reads it.
common::Status soft_delete_now(sqlite::Connection& connection, std::string_view card_id) {
  const models::card::DeleteCardChangeset change{std::string(card_id), std::nullopt,
                                                 common::clock::now()};
  NEMLO_TRY(cards::soft_delete(connection, change));
  return common::ok();
}

// Starts the detached push of a changed card.
void push_updated_later(const sqlite::DbPool& pool, Card card) {
  common::background::spawn("card push", [pool, card = std::move(card)]() mutable {
    (void)replicator::push_updated_card(pool, std::move(card));
  });
}

}  // namespace

common::Result<ZariCard> create_card_from_entry(const sqlite::DbPool& pool,
                                                std::string_view entry_id,
                                                std::string_view target_lang,
                                                const models::card::OriginalContext& context) {
  NEMLO_TRY_ASSIGN(const models::entry::ZariEntry entry, dict::get_entry(pool, entry_id));
  NEMLO_TRY_ASSIGN(std::optional<std::string> user_id, account::current_user_id(pool));
  const models::card::OriginalContext page = context.truncated();
  ZariCard created;
  Card inserted;
  {
    NEMLO_TRY_ASSIGN(auto connection, pool->get());
    NEMLO_TRY_ASSIGN(
        Card stored,
        cards::insert_card(*connection, new_card(entry.id, target_lang, page, std::move(user_id))));
    inserted = stored;
    NEMLO_TRY_ASSIGN(created, models::card::load_associations(*connection, std::move(stored)));
  }
  common::background::spawn("card push", [pool, card = std::move(inserted)]() mutable {
    (void)replicator::push_created_card(pool, std::move(card));
  });
  nlohmann::json properties = {{"card_id", created.id},
                               {"target_lang", created.target_lang},
                               {"from_web", page.url.has_value()}};
  track::track(pool, "card.create", std::move(properties));
  return created;
}

common::Result<ZariCard> get_card(const sqlite::DbPool& pool, std::string_view card_id) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  NEMLO_TRY_ASSIGN(Card card, cards::card_by_id(*connection, card_id));
  return models::card::load_associations(*connection, std::move(card));
}

common::Result<ZariCard> update_card(const sqlite::DbPool& pool,
                                     const models::card::CardInput& input) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  const models::card::UpdateCardChangeset change{input.id, input.notes, std::nullopt,
                                                 common::clock::now()};
  NEMLO_TRY_ASSIGN(Card card, cards::update_notes(*connection, change));
  push_updated_later(pool, card);
  return models::card::load_associations(*connection, std::move(card));
}

common::Status delete_card(const sqlite::DbPool& pool, std::string_view card_id) {
  {
    NEMLO_TRY_ASSIGN(auto connection, pool->get());
    NEMLO_TRY(soft_delete_now(*connection, card_id));
  }
  common::background::spawn("card push", [pool, id = std::string(card_id)]() mutable {
    (void)replicator::push_deleted_card(pool, std::move(id));
  });
  return common::ok();
}

common::Status delete_card_by_entry_id(const sqlite::DbPool& pool, std::string_view entry_id) {
  NEMLO_TRY_ASSIGN(std::optional<std::string> user_id, account::current_user_id(pool));
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  NEMLO_TRY_ASSIGN(std::vector<Card> live,
                   cards::live_cards_of_entry(*connection, user_id, entry_id));
  std::vector<std::string> deleted;
  common::Status status = common::ok();
  for (const Card& card : live) {
    status = soft_delete_now(*connection, card.id);
    if (!status.ok()) break;
    deleted.push_back(card.id);
  }
  // The cards already soft-deleted are pushed even when a later one failed: their deletion is
  // committed and should reach the server.
  if (!deleted.empty()) {
    common::background::spawn("card push", [pool, ids = std::move(deleted)] {
      for (const std::string& id : ids) (void)replicator::push_deleted_card(pool, id);
    });
  }
  return status;
}

common::Result<sqlite::pagination::Page<ZariCard>> paginate_cards(
    const sqlite::DbPool& pool, const std::optional<std::string>& search,
    std::optional<CardStatus> status, std::optional<std::int32_t> page,
    std::optional<std::int32_t> per_page) {
  NEMLO_TRY_ASSIGN(std::optional<std::string> user_id, account::current_user_id(pool));
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  NEMLO_TRY_ASSIGN(auto found,
                   cards::paginate_cards(*connection, user_id, search, status, page, per_page));
  NEMLO_TRY_ASSIGN(std::vector<ZariCard> views, models::card::load_associations_for_cards(
                                                    *connection, std::move(found.entries)));
  return sqlite::pagination::Page<ZariCard>{std::move(views), found.next_page};
}

}  // namespace zari::flash

// The review queue and the answering pace, read from user.db.
//
// Invariants: only reads; the user id and the decay are read before a connection is taken, so no
// step holds two connections; the due cards are read straight into their views without limit,
// sorted once (by the review order, which breaks ties by due time) and their entries joined in one
// batch, the views moved straight into that order.
#include "common/clock.h"
#include "zari/account.h"
#include "zari/models/card_associations.h"
#include "zari/queries/cards.h"
#include "zari/queries/reviews.h"
#include "zari/srs/mod.h"
#include "zari/srs/parameters.h"

namespace zari::srs {
namespace {

float stored_decay(const sqlite::DbPool& pool) {
  const auto stored = parameters::stored_parameters(pool);
  return stored ? decay_from_parameters(stored->params) : fsrs::kDefaultDecay;
}

}  // namespace

common::Result<std::vector<models::card::ZariCard>> list_cards_for_review(
    const sqlite::DbPool& pool, std::optional<common::Time> now) {
  NEMLO_TRY_ASSIGN(const std::optional<std::string> user_id, account::current_user_id(pool));
  const float decay = stored_decay(pool);
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  const common::Time cutoff = review_cutoff(now.value_or(common::clock::now()));
  NEMLO_TRY_ASSIGN(std::vector<models::card::ZariCard> due,
                   queries::cards::due_learning_views_unordered(*connection, user_id, cutoff));
  const std::vector<std::size_t> order =
      review_order(due, now.value_or(common::clock::now()), decay);
  return models::card::load_associations_for_views(*connection, std::move(due), order);
}

common::Result<Pace> pace(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(const std::optional<std::string> user_id, account::current_user_id(pool));
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  NEMLO_TRY_ASSIGN(const std::vector<ReviewLogRow> rows,
                   queries::reviews::recent_reviews(*connection, user_id));
  return pace_from_rows(rows);
}

common::Result<ReviewQueue> review_queue(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(std::vector<models::card::ZariCard> cards, list_cards_for_review(pool));
  NEMLO_TRY_ASSIGN(Pace user_pace, pace(pool));
  return ReviewQueue{std::move(cards), user_pace};
}

}  // namespace zari::srs

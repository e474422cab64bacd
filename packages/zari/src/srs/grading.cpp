// Grading a card with FSRS and changing its status.
//
// Invariants: nothing is written before the grading transaction, which writes the card and its
// review together or neither; the scheduler is built and the usage event recorded while no pooled
// connection is held, so an operation never holds two connections at once.
#include <nlohmann/json.hpp>

#include "common/background.h"
#include "common/clock.h"
#include "common/uuid.h"
#include "zari/db.h"
#include "zari/flash/replicator.h"
#include "zari/models/card_associations.h"
#include "zari/queries/cards.h"
#include "zari/queries/reviews.h"
#include "zari/srs/mod.h"
#include "zari/srs/parameters.h"
#include "zari/track.h"

namespace zari::srs {
namespace {

using models::card::Card;
using models::card::CardStatus;
using models::card::ZariCard;
namespace cards = queries::cards;

// A graded card becomes Learning whatever its status was. An interval of 2.5 days puts the next
// review 216000 seconds after `now`; interval_duration turns a non-finite interval into zero,
// which makes the card due at once.
models::card::GradeCardChangeset grade_change(const Card& card, const fsrs::ItemState& outcome,
                                              common::Time now) {
  models::card::GradeCardChangeset change;
  change.id = card.id;
  change.status = CardStatus::Learning;
  change.next_review_at = now + interval_duration(outcome.interval);
  change.stability = static_cast<double>(outcome.memory.stability);
  change.difficulty = static_cast<double>(outcome.memory.difficulty);
  change.last_reviewed_at = now;
  change.updated_at = now;
  change.synced_at = std::nullopt;
  return change;
}

models::review::Review new_review(const Card& graded, std::int32_t rating,
                                  const GradeContext& context, common::Time now) {
  models::review::Review review;
  review.id = common::new_uuid_text();
  review.card_id = graded.id;
  review.rating = rating;
  review.reviewed_at = now;
  review.synced_at = std::nullopt;
  // A negative duration is dropped but the review is still stored: -5 leaves the field empty, 0 is
  // kept.
  if (context.duration_ms && *context.duration_ms >= 0) review.duration_ms = context.duration_ms;
  if (context.mode) review.mode = std::string(to_text(*context.mode));
  review.user_id = graded.user_id;
  return review;
}

// The card update and its review, in one transaction; the review's card and user come from the
// row as updated.
common::Result<Card> store_grade(sqlite::Connection& connection,
                                 const models::card::GradeCardChangeset& change,
                                 std::int32_t rating, const GradeContext& context,
                                 common::Time now) {
  return sqlite::with_transaction_on(
      connection, db::kUserSchema, [&](sqlite::Connection& db) -> common::Result<Card> {
        // Must come before the insert, because new_review takes its ids from the row this returns.
        NEMLO_TRY_ASSIGN(Card graded, cards::grade(db, change));
        NEMLO_TRY(queries::reviews::insert_review(db, new_review(graded, rating, context, now)));
        return graded;
      });
}

}  // namespace

// Trained parameters that from_parameters refuses, such as a list of 18 values, are passed over
// like missing ones, so a bad stored list does not stop grading.
common::Result<fsrs::Scheduler> scheduler(const sqlite::DbPool& pool) {
  if (auto stored = parameters::stored_parameters(pool)) {
    auto trained = fsrs::Scheduler::from_parameters(stored->params);
    if (trained.ok()) return trained;
  }
  return fsrs::Scheduler();
}

common::Result<ZariCard> grade_card(const sqlite::DbPool& pool, const ZariCard& card, bool correct,
                                    const GradeContext& context) {
  // The clock is read once, so the due time, the card's last review and the review row all count
  // from the same instant.
  return grade_card_at(pool, card, correct, context, common::clock::now());
}

common::Result<ZariCard> grade_card_at(const sqlite::DbPool& pool, const ZariCard& card,
                                       bool correct, const GradeContext& context,
                                       common::Time now) {
  NEMLO_TRY_ASSIGN(const fsrs::Scheduler fsrs_scheduler, scheduler(pool));
  // Declared outside the block because both outlive the connection: the push takes the row, the
  // event and the caller get the view.
  ZariCard graded_view;
  Card graded_row;
  {
    NEMLO_TRY_ASSIGN(auto connection, pool->get());
    // Only the id of the caller's card is used; the memory state comes from the row read here, so
    // an outdated copy does not affect the result.
    NEMLO_TRY_ASSIGN(const Card stored, cards::card_by_id(*connection, card.id));
    const std::int32_t rating = correct ? kRatingGood : kRatingAgain;
    // Days are whole and rounded down: 47 hours give 1, and 23 hours give 0, which selects the
    // same-day formula. A card without stability or difficulty has no state and is graded as a
    // first review.
    const auto [state, elapsed_days] = current_memory_state(stored, now);
    NEMLO_TRY_ASSIGN(const fsrs::NextStates next,
                     fsrs_scheduler.next_states(state, kDesiredRetention, elapsed_days));
    // Has to follow the same test as `rating`, or the review would record a different answer from
    // the one that moved the card. The hard and easy outcomes are not used.
    const fsrs::ItemState& outcome = correct ? next.good : next.again;
    NEMLO_TRY_ASSIGN(Card graded, store_grade(*connection, grade_change(stored, outcome, now),
                                              rating, context, now));
    // Copied before the next line moves `graded` away. The grade is already committed at this
    // point, so an error from loading the associations comes back with the grade stored.
    graded_row = graded;
    NEMLO_TRY_ASSIGN(graded_view, models::card::load_associations(*connection, std::move(graded)));
  }
  // The card first, then every unsynced review, whatever became of the card's push.
  common::background::spawn("card push", [pool, card = std::move(graded_row)]() mutable {
    (void)flash::replicator::push_updated_card(pool, std::move(card));
    (void)flash::replicator::push_dirty_reviews(pool);
  });
  nlohmann::json properties = {{"card_id", graded_view.id}, {"correct", correct}};
  // An absent stability is sent as JSON null, so the key is in the event either way.
  properties["stability"] =
      graded_view.stability ? nlohmann::json(*graded_view.stability) : nlohmann::json(nullptr);
  track::track(pool, "review.grade", std::move(properties));
  return graded_view;
}

// Changes the status without a review: stability and difficulty are not set in the changeset.
common::Result<ZariCard> set_card_status(const sqlite::DbPool& pool, std::string_view card_id,
                                         CardStatus status) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  const common::Time now = common::clock::now();
  NEMLO_TRY_ASSIGN(const Card card, cards::card_by_id(*connection, card_id));
  models::card::CardStatusChangeset change;
  change.id = card.id;
  change.status = status;
  // A card entering Learning keeps the due time it has, even one in the past, and is due now if it
  // has none. For other statuses the changeset's due time stays unset.
  if (status == CardStatus::Learning) change.next_review_at = card.next_review_at.value_or(now);
  change.updated_at = now;
  change.synced_at = std::nullopt;
  NEMLO_TRY_ASSIGN(Card changed, cards::update_status(*connection, change));
  // The task gets its own copy, since `changed` is moved into load_associations below.
  common::background::spawn("card push", [pool, card = changed]() mutable {
    (void)flash::replicator::push_updated_card(pool, std::move(card));
  });
  return models::card::load_associations(*connection, std::move(changed));
}

}  // namespace zari::srs

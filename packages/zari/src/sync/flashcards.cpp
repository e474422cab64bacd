// The card sync pass and its card-and-review core.
//
// Invariants: the account row is read once, and every step uses the token and cursors as read
// then; a cursor is stored only after its pull succeeded and returned one; the first failing
// card step ends the card part (what the steps before it did stays); CardsPulled is emitted only
// once the card cursor is stored.
#include "zari/sync/flashcards.h"

#include "common/log.h"
#include "zari/account.h"
#include "zari/flash/pull_worker.h"
#include "zari/flash/push_worker.h"
#include "zari/flash/replicator.h"
#include "zari/flash/review_pull_worker.h"
#include "zari/flash/review_push_worker.h"
#include "zari/srs/parameters.h"
#include "zari/sync/failure.h"
#include "zari/sync/spool.h"
#include "zari/user_settings.h"

namespace zari::flash::replicator {

namespace {
constexpr std::string_view kTarget = "zari::flash::replicator";
}  // namespace

common::Status sync_cards(const sqlite::DbPool& pool, const sync::ProgressSink& sink) {
  NEMLO_TRY_ASSIGN(const std::optional<account::Account> stored, account::get_account(pool));
  if (!stored) {
    common::log::info(kTarget, "no account for card sync");
    return common::ok();
  }
  NEMLO_TRY(push_worker::run(pool, stored->token));
  NEMLO_TRY_ASSIGN(const std::optional<common::Time> card_cursor,
                   pull_worker::run(pool, stored->token, stored->synced_at));
  if (card_cursor) NEMLO_TRY(account::update_account_synced_at(pool, *stored, *card_cursor));
  common::log::info(kTarget, "cards synced");
  sink(sync::SyncProgress::CardsPulled{});
  NEMLO_TRY(review_push_worker::run(pool, stored->token));
  NEMLO_TRY_ASSIGN(const std::optional<common::Time> review_cursor,
                   review_pull_worker::run(pool, stored->token, stored->reviews_synced_at));
  if (review_cursor) {
    NEMLO_TRY(account::update_account_reviews_synced_at(pool, *stored, *review_cursor));
  }
  common::log::info(kTarget, "reviews synced");
  NEMLO_TRY(srs::parameters::pull(pool, *stored));
  common::log::info(kTarget, "fsrs parameters synced");
  return common::ok();
}

}  // namespace zari::flash::replicator

namespace zari::sync {

void sync_flashcards(const sqlite::DbPool& pool, const ProgressSink& sink) {
  sink(SyncProgress::CardsStarted{});
  if (auto cards = flash::replicator::sync_cards(pool, sink); !cards.ok()) {
    report_failure(pool, "cards", cards.error());
  }
  if (auto settings = user_settings::sync(pool); !settings.ok()) {
    report_failure(pool, "settings", settings.error());
  }
  sink(SyncProgress::CardsCompleted{});
  flush_spool(pool);
}

}  // namespace zari::sync

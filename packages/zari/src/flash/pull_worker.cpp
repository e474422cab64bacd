// The card pull.
//
// Invariants: the running cursor advances for every card received, before the card is merged;
// cards are judged against the local rows as the page's one lookup read them; the cursor comes
// back only from a pull that ended after a page without `after`. Only a card that can never apply
// is skipped: a write that failed for a passing reason ends the pull, so its cursor is not stored
// and the card is fetched again.
#include "zari/flash/pull_worker.h"

#include <sqlite3.h>

#include "common/log.h"
#include "darurored/endpoints.h"
#include "zari/flash/server_cards.h"
#include "zari/queries/cards.h"

namespace zari::flash::pull_worker {
namespace {

constexpr std::string_view kTarget = "zari::flash::pull_worker";

namespace api = darurored::api::types;
using models::card::Card;
using LocalCards = std::unordered_map<std::string, Card>;

// True when writing the same record again would fail again: a constraint, a value the table
// refuses, or a row that is gone. Busy, locked, I/O, full and pool time-outs pass by themselves.
bool can_never_apply(const common::Error& error) {
  if (common::is_not_found(error)) return true;
  const int code = sqlite::error_code(error);
  return code == SQLITE_CONSTRAINT || code == SQLITE_MISMATCH || code == SQLITE_TOOBIG ||
         code == SQLITE_RANGE;
}

// Logs a failed local write; the error when it must end the pull.
common::Status judge_failure(std::string_view line, common::Result<Card> written) {
  if (written.ok()) return common::ok();
  common::log::error(kTarget, "{}: {}", line, written.error().message());
  if (can_never_apply(written.error())) return common::ok();
  return std::move(written).error();
}

common::Status judge_failure(std::string_view line, common::Status written) {
  if (written.ok()) return common::ok();
  common::log::error(kTarget, "{}: {}", line, written.error().message());
  if (can_never_apply(written.error())) return common::ok();
  return std::move(written).error();
}

common::Status merge_card(const sqlite::DbPool& pool, const LocalCards& local, api::Card card) {
  const std::string id = card.id.to_string();
  const auto found = local.find(id);
  if (card.deleted_at) {
    if (found == local.end()) {
      common::log::info(kTarget, "{} deleted on server, nothing to do locally", id);
      return common::ok();
    }
    common::log::info(kTarget, "deleting {}", id);
    return judge_failure("hard delete failed", hard_delete_card(pool, id));
  }
  if (found == local.end()) {
    common::log::info(kTarget, "creating {}", id);
    return judge_failure("create failed", create_card_from_kesto_card(pool, std::move(card)));
  }
  const common::Time local_updated = found->second.updated_at;
  if (card.updated_at > local_updated) {
    common::log::info(kTarget, "updating {}", id);
    return judge_failure("update failed", update_card_from_kesto_card(pool, std::move(card)));
  }
  if (card.updated_at == local_updated) {
    common::log::info(kTarget, "{} already in sync", id);
  } else {
    common::log::info(kTarget, "{} has newer local changes, keeping local copy to push", id);
  }
  return common::ok();
}

}  // namespace

common::Result<LocalCards> list_cards_with_updates(const sqlite::DbPool& pool,
                                                   const std::vector<std::string>& ids) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  NEMLO_TRY_ASSIGN(std::vector<Card> rows, queries::cards::cards_by_ids(*connection, ids));
  LocalCards found;
  found.reserve(rows.size());
  for (Card& row : rows) {
    std::string id = row.id;
    found.emplace(std::move(id), std::move(row));
  }
  return found;
}

common::Result<std::optional<common::Time>> run(const sqlite::DbPool& pool, std::string_view token,
                                                std::optional<common::Time> since) {
  std::optional<std::string> after;
  std::optional<common::Time> cursor;
  while (true) {
    NEMLO_TRY_ASSIGN(api::CardsPage page, darurored::get_card_modifications(token, since, after));
    common::log::info(kTarget, "{} cards pulled", page.entries.size());
    LocalCards local;
    if (!page.entries.empty()) {
      std::vector<std::string> ids;
      ids.reserve(page.entries.size());
      for (const api::Card& card : page.entries) ids.push_back(card.id.to_string());
      NEMLO_TRY_ASSIGN(local, list_cards_with_updates(pool, ids));
    }
    for (api::Card& card : page.entries) {
      cursor = cursor ? std::max(*cursor, card.server_updated_at) : card.server_updated_at;
      NEMLO_TRY(merge_card(pool, local, std::move(card)));
    }
    if (!page.metadata.after) return cursor;
    if (page.metadata.after == after) {
      return common::Error(
          fmt::format("card modifications page repeated its cursor {}", *page.metadata.after));
    }
    after = std::move(page.metadata.after);
  }
}

}  // namespace zari::flash::pull_worker

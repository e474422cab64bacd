// The card pull.
//
// Invariants: the running cursor advances for every card received, before the card is merged;
// cards are judged against the local rows as the page's one lookup read them, inside the one
// write transaction of the pages held with it (flash/pulled_pages.h, with the settings of
// flash/page_writes.h), after the earlier pages of that batch were merged; pages held when the
// pull ends in an error are written first, and no request is made inside a transaction; the
// cursor comes back only from a pull that ended after a page without `after`. Only a card that can
// never apply is skipped: a write that failed for a passing reason ends the pull, so its cursor is
// not stored and the card is fetched again.
#include "zari/flash/pull_worker.h"

#include <sqlite3.h>

#include "common/log.h"
#include "darurored/endpoints.h"
#include "flash/page_writes.h"
#include "flash/pulled_pages.h"
#include "zari/account.h"
#include "zari/db.h"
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
common::Status judge_failure(std::string_view line, common::Status written) {
  if (written.ok()) return common::ok();
  common::log::error(kTarget, "{}: {}", line, written.error().message());
  if (can_never_apply(written.error())) return common::ok();
  return std::move(written).error();
}

// Everything one page's merge needs: its connection (inside the batch's transaction), the writer
// that prepares each statement form once for the batch, the owner of created cards and the local
// rows the lookup found.
struct PageMerge {
  sqlite::Connection& connection;
  queries::cards::CardWriter& writer;
  const std::optional<std::string>& user_id;
  const LocalCards& local;
};

common::Status merge_card(const PageMerge& page, api::Card card) {
  const std::string id = card.id.to_string();
  const auto found = page.local.find(id);
  if (card.deleted_at) {
    if (found == page.local.end()) {
      common::log::info(kTarget, "{} deleted on server, nothing to do locally", id);
      return common::ok();
    }
    common::log::info(kTarget, "deleting {}", id);
    return judge_failure("hard delete failed", queries::cards::hard_delete(page.connection, id));
  }
  if (found == page.local.end()) {
    common::log::info(kTarget, "creating {}", id);
    return judge_failure("create failed", page.writer.insert(local_card_from_server(
                                              std::move(card), page.user_id, false)));
  }
  const common::Time local_updated = found->second.updated_at;
  if (card.updated_at > local_updated) {
    common::log::info(kTarget, "updating {}", id);
    // The overwrite leaves out every column without a value: server nulls keep local values.
    return judge_failure("update failed", page.writer.overwrite(local_card_from_server(
                                              std::move(card), page.user_id, true)));
  }
  if (card.updated_at == local_updated) {
    common::log::info(kTarget, "{} already in sync", id);
  } else {
    common::log::info(kTarget, "{} has newer local changes, keeping local copy to push", id);
  }
  return common::ok();
}

// Looks up and merges the cards of one page inside the batch's transaction, advancing the cursor
// for every card; the lookup sees what the earlier pages of the batch wrote.
common::Status merge_page(sqlite::Connection& connection, queries::cards::CardWriter& writer,
                          const std::optional<std::string>& user_id, std::vector<api::Card> cards,
                          std::optional<common::Time>& cursor) {
  std::vector<std::string> ids;
  ids.reserve(cards.size());
  for (const api::Card& card : cards) ids.push_back(card.id.to_string());
  NEMLO_TRY_ASSIGN(std::vector<Card> rows, queries::cards::cards_by_ids(connection, ids));
  LocalCards local;
  for (Card& row : rows) {
    std::string id = row.id;
    local.emplace(std::move(id), std::move(row));
  }
  const PageMerge page{connection, writer, user_id, local};
  common::Status merged = common::ok();
  for (api::Card& card : cards) {
    cursor = cursor ? std::max(*cursor, card.server_updated_at) : card.server_updated_at;
    if (merged.ok()) merged = merge_card(page, std::move(card));
  }
  return merged;
}

// Merges held pages, in order, in one write transaction. Writes made before a failure that ends
// the pull are committed, as they would be one by one; the transaction only spares commits.
common::Status merge_pages(const sqlite::DbPool& pool, std::vector<std::vector<api::Card>> pages,
                           std::optional<common::Time>& cursor) {
  NEMLO_TRY_ASSIGN(const std::optional<std::string> user_id, account::current_user_id(pool));
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  NEMLO_TRY_ASSIGN(const PageWrites settings, PageWrites::apply(*connection));
  NEMLO_TRY_ASSIGN(sqlite::Transaction writes,
                   sqlite::Transaction::begin_on(*connection, db::kUserSchema));
  queries::cards::CardWriter writer(*connection);
  common::Status merged = common::ok();
  for (std::vector<api::Card>& cards : pages) {
    merged = merge_page(*connection, writer, user_id, std::move(cards), cursor);
    if (!merged.ok()) break;
  }
  common::Status committed = writes.commit();
  NEMLO_TRY(merged);
  return committed;
}

// Writes what is held before the pull ends with `error`; a failed write is logged.
common::Error ended(const sqlite::DbPool& pool, PulledPages<api::Card>& held,
                    std::optional<common::Time>& cursor, common::Error error) {
  if (held.empty()) return error;
  if (common::Status written = merge_pages(pool, held.take(), cursor); !written.ok()) {
    common::log::error(kTarget, "writing pulled cards failed: {}", written.error().message());
  }
  return error;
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
  PulledPages<api::Card> held;
  while (true) {
    common::Result<api::CardsPage> fetched = darurored::get_card_modifications(token, since, after);
    if (!fetched.ok()) return ended(pool, held, cursor, std::move(fetched).error());
    api::CardsPage page = std::move(fetched).value();
    common::log::info(kTarget, "{} cards pulled", page.entries.size());
    held.add(std::move(page.entries));
    if (!page.metadata.after || held.due()) NEMLO_TRY(merge_pages(pool, held.take(), cursor));
    if (!page.metadata.after) return cursor;
    if (page.metadata.after == after) {
      return ended(pool, held, cursor,
                   common::Error(fmt::format("card modifications page repeated its cursor {}",
                                             *page.metadata.after)));
    }
    after = std::move(page.metadata.after);
  }
}

}  // namespace zari::flash::pull_worker

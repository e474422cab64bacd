// The review pull.
//
// Invariants: the running cursor advances for every review received, before it is stored; the
// inserts of the pages held together share one pooled connection and one write transaction
// (flash/pulled_pages.h, with the settings of flash/page_writes.h), and pages held when the pull
// ends in an error are written first; no request is made inside a transaction; an existing id
// leaves the stored row as it is; any failure ends the pull without a cursor.
#include "zari/flash/review_pull_worker.h"

#include "common/log.h"
#include "darurored/endpoints.h"
#include "flash/page_writes.h"
#include "flash/pulled_pages.h"
#include "zari/account.h"
#include "zari/db.h"
#include "zari/queries/reviews.h"

namespace zari::flash::review_pull_worker {
namespace {

constexpr std::string_view kTarget = "zari::flash::review_pull_worker";

namespace api = darurored::api::types;

models::review::Review local_review(const api::Review& review,
                                    const std::optional<std::string>& user_id) {
  models::review::Review row;
  row.id = review.id.to_string();
  row.card_id = review.card_id.to_string();
  row.rating = review.rating;
  row.reviewed_at = review.reviewed_at;
  row.synced_at = review.updated_at;
  row.duration_ms = review.duration_ms;
  if (review.mode) row.mode = std::string(api::value_text(*review.mode));
  row.user_id = user_id;
  return row;
}

// Stores held pages, in order, in one write transaction, advancing the cursor for every review.
// What was inserted before a failure is committed all the same, as it would be one by one; the
// transaction only spares commits.
common::Status store_pages(const sqlite::DbPool& pool, std::vector<std::vector<api::Review>> pages,
                           const std::optional<std::string>& user_id,
                           std::optional<common::Time>& cursor) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  NEMLO_TRY_ASSIGN(const PageWrites settings, PageWrites::apply(*connection));
  NEMLO_TRY_ASSIGN(sqlite::Transaction writes,
                   sqlite::Transaction::begin_on(*connection, db::kUserSchema));
  std::vector<models::review::Review> rows;
  for (const std::vector<api::Review>& page : pages) {
    for (const api::Review& review : page) {
      cursor = cursor ? std::max(*cursor, review.updated_at) : review.updated_at;
      rows.push_back(local_review(review, user_id));
    }
  }
  common::Status stored = queries::reviews::insert_pulled_reviews(*connection, rows);
  common::Status committed = writes.commit();
  NEMLO_TRY(stored);
  return committed;
}

}  // namespace

common::Result<std::optional<common::Time>> run(const sqlite::DbPool& pool, std::string_view token,
                                                std::optional<common::Time> since) {
  NEMLO_TRY_ASSIGN(const std::optional<std::string> user_id, account::current_user_id(pool));
  std::optional<std::string> after;
  std::optional<common::Time> cursor;
  PulledPages<api::Review> held;
  // Writes what is held before the pull ends with `error`; a failed write is logged.
  auto ended = [&](common::Error error) {
    if (held.empty()) return error;
    if (common::Status written = store_pages(pool, held.take(), user_id, cursor); !written.ok()) {
      common::log::error(kTarget, "writing pulled reviews failed: {}", written.error().message());
    }
    return error;
  };
  while (true) {
    common::Result<api::ReviewsPage> fetched =
        darurored::get_review_modifications(token, since, after);
    if (!fetched.ok()) return ended(std::move(fetched).error());
    api::ReviewsPage page = std::move(fetched).value();
    common::log::info(kTarget, "{} reviews pulled", page.entries.size());
    if (page.entries.empty()) {
      // A page without entries still needs the connection its writes would take.
      common::Result<sqlite::PooledConnection> connection = pool->get();
      if (!connection.ok()) return ended(std::move(connection).error());
    }
    held.add(std::move(page.entries));
    if (!page.metadata.after || held.due()) {
      NEMLO_TRY(store_pages(pool, held.take(), user_id, cursor));
    }
    if (!page.metadata.after) return cursor;
    if (page.metadata.after == after) {
      return ended(common::Error(
          fmt::format("review modifications page repeated its cursor {}", *page.metadata.after)));
    }
    after = std::move(page.metadata.after);
  }
}

}  // namespace zari::flash::review_pull_worker

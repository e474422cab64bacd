// The review pull.
//
// Invariants: the running cursor advances for every review received, before it is stored; all
// inserts of a page share one pooled connection and one write transaction (with the settings of
// flash/page_writes.h); an existing id leaves the stored row as it is; any failure ends the pull
// without a cursor.
#include "zari/flash/review_pull_worker.h"

#include "common/log.h"
#include "darurored/endpoints.h"
#include "flash/page_writes.h"
#include "zari/account.h"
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

}  // namespace

common::Result<std::optional<common::Time>> run(const sqlite::DbPool& pool, std::string_view token,
                                                std::optional<common::Time> since) {
  NEMLO_TRY_ASSIGN(const std::optional<std::string> user_id, account::current_user_id(pool));
  std::optional<std::string> after;
  std::optional<common::Time> cursor;
  while (true) {
    NEMLO_TRY_ASSIGN(api::ReviewsPage page,
                     darurored::get_review_modifications(token, since, after));
    common::log::info(kTarget, "{} reviews pulled", page.entries.size());
    {
      NEMLO_TRY_ASSIGN(auto connection, pool->get());
      if (!page.entries.empty()) {
        // One transaction spares a commit per review; what was inserted before a failure is
        // committed all the same, as it would be one by one.
        NEMLO_TRY_ASSIGN(const PageWrites settings, PageWrites::apply(*connection));
        NEMLO_TRY_ASSIGN(sqlite::Transaction writes, sqlite::Transaction::begin(*connection));
        std::vector<models::review::Review> rows;
        rows.reserve(page.entries.size());
        for (const api::Review& review : page.entries) {
          cursor = cursor ? std::max(*cursor, review.updated_at) : review.updated_at;
          rows.push_back(local_review(review, user_id));
        }
        common::Status stored = queries::reviews::insert_pulled_reviews(*connection, rows);
        common::Status committed = writes.commit();
        NEMLO_TRY(stored);
        NEMLO_TRY(committed);
      }
    }
    if (!page.metadata.after) return cursor;
    if (page.metadata.after == after) {
      return common::Error(
          fmt::format("review modifications page repeated its cursor {}", *page.metadata.after));
    }
    after = std::move(page.metadata.after);
  }
}

}  // namespace zari::flash::review_pull_worker

// The statements on `reviews`.
//
// Invariants: every value is bound, the LIMIT of R5 included; R1 and R2 list only the columns that
// hold a value; R3's IN list has one placeholder per id and matches nothing when empty.
#include "zari/queries/reviews.h"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "queries/sql.h"

namespace zari::queries::reviews {
namespace {

using sql::Param;
using sql::Query;

// Stores reviews made locally or pulled from elsewhere, and selects them again for pushing and for
// pace samples. A null `synced_at` marks a review as still to be pushed: reviews_to_push() selects
// on it and mark_reviews_synced() fills it in. A null `user_id` marks a guest's review until
// adopt_guest_reviews() assigns it. This column order must match the indexes 0 to 7 in
// read_review().
constexpr std::string_view kColumns =
    "`id`, `card_id`, `rating`, `reviewed_at`, `synced_at`, `duration_ms`, `mode`, `user_id`";
constexpr std::int64_t kPaceLimit = 500;

// Column names, placeholders and parameters grow together, so the nth placeholder always belongs
// to the nth parameter. A review with only mode and user_id set gets six of each, mode fifth and
// user_id sixth.
Query insert_query(const Review& review) {
  Query query;
  std::string columns = "`id`, `card_id`, `rating`, `reviewed_at`";
  std::string placeholders = "?, ?, ?, ?";
  query.params = {review.id, review.card_id, std::int64_t{review.rating},
                  sql::param(review.reviewed_at)};
  auto add = [&](std::string_view column, std::optional<Param> value) {
    if (!value) return;
    columns += fmt::format(", `{}`", column);
    placeholders += ", ?";
    query.params.push_back(std::move(*value));
  };
  if (review.synced_at) add("synced_at", sql::param(*review.synced_at));
  if (review.duration_ms) add("duration_ms", std::int64_t{*review.duration_ms});
  if (review.mode) add("mode", *review.mode);
  if (review.user_id) add("user_id", *review.user_id);
  query.sql = fmt::format("INSERT INTO `reviews` ({}) VALUES ({})", columns, placeholders);
  return query;
}

// The guest case needs IS NULL because `= NULL` is never true in SQL. Otherwise the owner is
// appended to params, so call this before adding parameters for placeholders that follow the
// condition.
std::string owner_condition(const Owner& owner, std::vector<Param>& params) {
  if (!owner) return "`user_id` IS NULL";
  params.emplace_back(*owner);
  return "`user_id` = ?";
}

common::Result<PaceSample> read_pace_sample(const sqlite::Row& row) {
  PaceSample sample;
  NEMLO_TRY_ASSIGN(sample.reviewed_at, sql::required_time(row, 0));
  sample.duration_ms = row.optional_int32(1);
  sample.mode = row.optional_text(2);
  return sample;
}

}  // namespace

common::Result<Review> read_review(const sqlite::Row& row) {
  Review review;
  NEMLO_TRY_ASSIGN(review.id, sql::required_text(row, 0));
  NEMLO_TRY_ASSIGN(review.card_id, sql::required_text(row, 1));
  NEMLO_TRY_ASSIGN(review.rating, sql::required_int32(row, 2));
  NEMLO_TRY_ASSIGN(review.reviewed_at, sql::required_time(row, 3));
  NEMLO_TRY_ASSIGN(review.synced_at, row.optional_time(4));
  review.duration_ms = row.optional_int32(5);
  review.mode = row.optional_text(6);
  review.user_id = row.optional_text(7);
  return review;
}

common::Status insert_review(sqlite::Connection& connection, const Review& review) {
  NEMLO_TRY(sql::run(connection, insert_query(review)));
  return common::ok();
}

// A review whose id is already stored is skipped and the stored row stays as it is, whereas
// insert_review() fails on it. Conflicts on other constraints still fail here.
common::Status insert_pulled_review(sqlite::Connection& connection, const Review& review) {
  Query query = insert_query(review);
  query.sql += " ON CONFLICT (`id`) DO NOTHING";
  NEMLO_TRY(sql::run(connection, query));
  return common::ok();
}

common::Status insert_pulled_reviews(sqlite::Connection& connection,
                                     const std::vector<Review>& reviews) {
  // The column list depends on which of the four optional values a review holds: one prepared
  // form per combination (bit i: the i-th optional column), each bound directly.
  std::array<std::optional<sqlite::Statement>, 16> prepared;
  for (const Review& review : reviews) {
    // With synced_at and mode set the form is 1 + 4 = 5. Four yes-or-no bits give 0 to 15, which
    // fits the 16 slots.
    const unsigned form = (review.synced_at ? 1u : 0u) | (review.duration_ms ? 2u : 0u) |
                          (review.mode ? 4u : 0u) | (review.user_id ? 8u : 0u);
    if (!prepared[form]) {
      // Only the SQL text of this query is used; the values are bound below, for the first review
      // of a form as for later ones.
      Query query = insert_query(review);
      query.sql += " ON CONFLICT (`id`) DO NOTHING";
      NEMLO_TRY_ASSIGN(sqlite::Statement statement, connection.prepare(query.sql));
      prepared[form].emplace(std::move(statement));
    }
    sqlite::Statement& insert = *prepared[form];
    // SQLite refuses new bindings on a statement that has been stepped and not reset, and this one
    // may have run for an earlier review.
    insert.reset();
    insert.bind(1, review.id).bind(2, review.card_id).bind(3, std::int64_t{review.rating});
    insert.bind(4, review.reviewed_at);
    // The order must equal that of the add() calls in insert_query(). In form 5, synced_at takes
    // index 5 and mode index 6.
    int index = 5;
    if (review.synced_at) insert.bind(index++, *review.synced_at);
    if (review.duration_ms) insert.bind(index++, std::int64_t{*review.duration_ms});
    if (review.mode) insert.bind(index++, *review.mode);
    if (review.user_id) insert.bind(index++, *review.user_id);
    NEMLO_TRY(insert.run());
  }
  return common::ok();
}

common::Status mark_reviews_synced(sqlite::Connection& connection,
                                   const std::vector<std::string>& ids, common::Time synced_at) {
  return sql::for_each_in_list_run(ids, [&](auto first, auto last) -> common::Status {
    Query query{fmt::format("UPDATE `reviews` SET `synced_at` = ? WHERE {}",
                            sql::in_list("`id`", static_cast<std::size_t>(last - first))),
                {sql::param(synced_at)}};
    // The ids go after synced_at because the SET placeholder precedes the IN list: three ids make
    // four parameters.
    query.params.insert(query.params.end(), first, last);
    NEMLO_TRY(sql::run(connection, query));
    return common::ok();
  });
}

// Leaves `synced_at` alone, so adopted reviews not yet synced are then returned by
// reviews_to_push() for this user.
common::Status adopt_guest_reviews(sqlite::Connection& connection, std::string_view user_id) {
  NEMLO_TRY(connection.run("UPDATE `reviews` SET `user_id` = ? WHERE `user_id` IS NULL", user_id));
  return common::ok();
}

common::Result<std::vector<PaceSample>> recent_reviews(sqlite::Connection& connection,
                                                       const Owner& owner) {
  Query query;
  std::string condition = owner_condition(owner, query.params);
  query.sql = fmt::format(
      "SELECT `reviewed_at`, `duration_ms`, `mode` FROM `reviews` WHERE ({}) "
      "ORDER BY `reviewed_at` DESC LIMIT ?",
      condition);
  // The limit is bound last, as parameter 2 for a user but parameter 1 for a guest, whose
  // condition binds nothing.
  query.params.emplace_back(kPaceLimit);
  return sql::query_all(connection, query, read_pace_sample);
}

common::Result<std::vector<Review>> reviews_to_push(sqlite::Connection& connection,
                                                    const Owner& owner) {
  Query query;
  std::string condition = owner_condition(owner, query.params);
  query.sql = fmt::format("SELECT {} FROM `reviews` WHERE ({}) AND `synced_at` IS NULL", kColumns,
                          condition);
  return sql::query_all(connection, query, read_review);
}

}  // namespace zari::queries::reviews

// The review push.
//
// Invariants: chunks of at most 500 in listing order; a chunk's reviews are marked only after the
// server accepted the chunk, all with one time; a review whose ids are not UUID text is never
// sent; a refused chunk is logged and the push goes on, but a chunk that finds the backend
// unreachable or silent (no answer, flash/unanswered.h) ends it, the rest left to push.
#include "zari/flash/review_push_worker.h"

#include <algorithm>

#include "common/clock.h"
#include "common/log.h"
#include "darurored/endpoints.h"
#include "flash/sendable.h"
#include "flash/unanswered.h"
#include "zari/account.h"
#include "zari/queries/reviews.h"

namespace zari::flash::review_push_worker {
namespace {

// Sends local reviews to the server in chunks and marks the accepted ones as synced. run lists the
// candidates, drops those with unusable ids, then hands slices of the remaining vector to
// push_chunk. An error while listing is returned, but a failed chunk is just logged and the loop
// goes on with the next one.
constexpr std::string_view kTarget = "zari::flash::review_push_worker";

namespace api = darurored::api::types;
using models::review::Review;

// An empty optional compares unequal to both words, so a missing mode and an unknown one both give
// no value, and the review is still sent.
std::optional<api::ReviewParamsReviewsItemMode> item_mode(const std::optional<std::string>& mode) {
  if (mode == "flip") return api::ReviewParamsReviewsItemMode::Flip;
  if (mode == "type") return api::ReviewParamsReviewsItemMode::Type;
  return std::nullopt;
}

// Sends one chunk and marks it once accepted; the error only when it got no answer.
common::Status push_chunk(const sqlite::DbPool& pool, std::string_view token,
                          std::span<const Review> chunk) {
  api::ReviewParams params;
  params.reviews.reserve(chunk.size());
  for (const Review& review : chunk) params.reviews.push_back(params_item(review));
  if (auto sent = darurored::create_reviews(token, params); !sent.ok()) {
    common::log::warn(kTarget, "push reviews: {}", sent.error().message());
    if (went_unanswered(sent.error())) return std::move(sent).error();
    return common::ok();
  }
  if (auto marked = mark_reviews_synced(pool, chunk); !marked.ok()) {
    common::log::error(kTarget, "mark reviews synced failed: {}", marked.error().message());
  }
  return common::ok();
}

}  // namespace

common::Result<std::vector<Review>> list_reviews_to_push(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(std::optional<std::string> user_id, account::current_user_id(pool));
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return queries::reviews::reviews_to_push(*connection, user_id);
}

api::ReviewParamsReviewsItem params_item(const Review& review) {
  // The dereference of the rating below relies on this range: a stored 0 is sent as 1 and a stored
  // 7 as 4.
  const std::int32_t clamped = std::clamp(review.rating, 1, 4);
  // An id that does not parse would become the nil UUID here. run filters such reviews out
  // beforehand, and another caller has to do the same.
  api::ReviewParamsReviewsItem item{
      common::Uuid::parse(review.card_id).value_or(common::Uuid{}),  review.duration_ms,
      common::Uuid::parse(review.id).value_or(common::Uuid{}),       item_mode(review.mode),
      *api::ReviewRating::from(static_cast<std::uint32_t>(clamped)), review.reviewed_at,
  };
  return item;
}

common::Status mark_reviews_synced(const sqlite::DbPool& pool, std::span<const Review> reviews) {
  std::vector<std::string> ids;
  ids.reserve(reviews.size());
  for (const Review& review : reviews) ids.push_back(review.id);
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return queries::reviews::mark_reviews_synced(*connection, ids, common::clock::now());
}

common::Status run(const sqlite::DbPool& pool, std::string_view token) {
  NEMLO_TRY_ASSIGN(std::vector<Review> listed, list_reviews_to_push(pool));
  common::log::info(kTarget, "{} reviews to push", listed.size());
  std::vector<Review> reviews;
  reviews.reserve(listed.size());
  for (Review& review : listed) {
    if (has_uuid_ids(review)) {
      reviews.push_back(std::move(review));
    } else {
      common::log::warn(kTarget, "review {} left out of the push: its id or card id is not a UUID",
                        review.id);
    }
  }
  const std::span<const Review> all(reviews);
  for (std::size_t at = 0; at < all.size(); at += kChunkSize) {
    NEMLO_TRY(push_chunk(pool, token, all.subspan(at, std::min(kChunkSize, all.size() - at))));
  }
  return common::ok();
}

}  // namespace zari::flash::review_push_worker

// The review push: the signed-in user's unsynced reviews go to the backend in requests of at most
// 500, and each accepted request's reviews are marked synced.
//
// A refused chunk is logged and sent again by the next run. The worker fails when listing the
// reviews fails, or at the first chunk that gets no answer (the backend unreachable or silent). No
// state is kept between runs; several may run at once (the later mark wins).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "darurored/api/types/reviews.h"
#include "sqlite/pool.h"
#include "zari/models/review.h"

namespace zari::flash::review_push_worker {

inline constexpr std::size_t kChunkSize = 500;

// Pushes every unsynced review with the account's token; the error of the listing, or the first
// request that got no answer.
common::Status run(const sqlite::DbPool& pool, std::string_view token);
// The current user's reviews with a NULL `synced_at` (the guest's without an account).
common::Result<std::vector<models::review::Review>> list_reviews_to_push(
    const sqlite::DbPool& pool);
// The request item of one review: ids that are not UUID text become the nil UUID, the rating is
// clamped to 1..4, a mode other than exactly "flip" or "type" is left out. Never fails.
darurored::api::types::ReviewParamsReviewsItem params_item(const models::review::Review& review);
// Sets `synced_at` of these reviews to the current time, one time for all.
common::Status mark_reviews_synced(const sqlite::DbPool& pool,
                                   std::span<const models::review::Review> reviews);

}  // namespace zari::flash::review_push_worker

// The statements on `reviews` (R1 to R6). Each runs on the connection its caller holds.
// Thread-safety: as the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "sqlite/connection.h"
#include "zari/models/review.h"

namespace zari::queries::reviews {

using models::review::Review;

// Whose reviews a statement reads: a user id, or none for the guest.
using Owner = std::optional<std::string>;

// The answer time, duration and mode of one review, for the answering pace.
struct PaceSample {
  common::Time reviewed_at;
  std::optional<std::int32_t> duration_ms;
  std::optional<std::string> mode;
  bool operator==(const PaceSample&) const = default;
};

// The 8 columns in table order, by position.
common::Result<Review> read_review(const sqlite::Row& row);

// R1: inserts the review; optional columns without a value are left out.
common::Status insert_review(sqlite::Connection& connection, const Review& review);
// R2: as R1, but a review whose id is stored is left as it is.
common::Status insert_pulled_review(sqlite::Connection& connection, const Review& review);
// R2 for each review in order, each statement form prepared once; stops at the first failure,
// the reviews before it inserted.
common::Status insert_pulled_reviews(sqlite::Connection& connection,
                                     const std::vector<Review>& reviews);
// R3: sets `synced_at` of the reviews with these ids (none for an empty list).
common::Status mark_reviews_synced(sqlite::Connection& connection,
                                   const std::vector<std::string>& ids, common::Time synced_at);
// R4: gives every guest review to the user.
common::Status adopt_guest_reviews(sqlite::Connection& connection, std::string_view user_id);
// R5: the owner's 500 latest reviews, newest first.
common::Result<std::vector<PaceSample>> recent_reviews(sqlite::Connection& connection,
                                                       const Owner& owner);
// R6: the owner's reviews not yet pushed.
common::Result<std::vector<Review>> reviews_to_push(sqlite::Connection& connection,
                                                    const Owner& owner);

}  // namespace zari::queries::reviews

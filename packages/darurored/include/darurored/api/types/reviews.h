// The API records of reviews and trained scheduler parameters: the review the server returns
// (Review) with its page, the batch the program sends (ReviewParams), and FsrsParameters.
//
// Plain values owning all their fields, declared in the alphabetical key order of their JSON.
// Decoding and encoding are pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/time.h"
#include "common/uuid.h"
#include "darurored/api/types/decode.h"

namespace darurored::api::types {

enum class ReviewMode { Flip, Type };
enum class ReviewParamsReviewsItemMode { Flip, Type };

// A review as the server returns it.
struct Review {
  common::Uuid card_id;
  std::optional<std::int32_t> duration_ms;
  common::Uuid id;
  common::Time inserted_at{};
  std::optional<ReviewMode> mode;
  std::int32_t rating = 0;
  common::Time reviewed_at{};
  common::Time updated_at{};  // the review pull's cursor follows it
};

struct ReviewsPageMetadata {
  std::optional<std::string> after;
  std::optional<std::string> before;
  std::int32_t limit = 0;
};

struct ReviewsPage {
  std::vector<Review> entries;
  ReviewsPageMetadata metadata;
};

// A review rating that cannot be zero: the 32-bit unsigned "rating" of a sent review.
class ReviewRating {
 public:
  // nullopt for 0.
  static std::optional<ReviewRating> from(std::uint32_t value);
  std::uint32_t value() const { return value_; }

 private:
  explicit ReviewRating(std::uint32_t value) : value_(value) {}
  std::uint32_t value_;
};

// One review sent to the server.
struct ReviewParamsReviewsItem {
  common::Uuid card_id;
  std::optional<std::int32_t> duration_ms;
  common::Uuid id;
  std::optional<ReviewParamsReviewsItemMode> mode;
  ReviewRating rating;
  common::Time reviewed_at{};
};

// The body of the reviews create request.
struct ReviewParams {
  std::vector<ReviewParamsReviewsItem> reviews;
};

struct FsrsParametersParameters {
  std::vector<double> params;
  std::int32_t review_count = 0;
  common::Time trained_at{};
};

// The trained parameters; absent when the server has none for the user.
struct FsrsParameters {
  std::optional<FsrsParametersParameters> parameters;
};

// "flip", "type".
std::string_view value_text(ReviewMode value);
std::string_view value_text(ReviewParamsReviewsItemMode value);

template <>
common::Result<ReviewsPage> decode<ReviewsPage>(std::string_view json);
template <>
common::Result<FsrsParameters> decode<FsrsParameters>(std::string_view json);

// The compact JSON text of a review batch: {"reviews":[...]}.
std::string to_json_text(const ReviewParams& params);

}  // namespace darurored::api::types

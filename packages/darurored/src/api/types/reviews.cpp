// Decoding of ReviewsPage and FsrsParameters, encoding of ReviewParams.
#include "darurored/api/types/reviews.h"

#include "json/read.h"
#include "json/write.h"

namespace darurored::json {
// Reads pages of reviews and the trained scheduling parameters from JSON, and writes batches of
// reviews for upload. Nested records are read through their own read_into overloads, so a page
// pulls in its entries and its metadata. Ratings in an upload are held as ReviewRating, whose
// factory turns zero away before a batch is built.
template <>
struct EnumNames<api::types::ReviewMode> {
  static constexpr std::array<std::string_view, 2> values{"flip", "type"};
};
// This table is a copy, not inherited from the one above, so a new mode has to be added to both.
template <>
struct EnumNames<api::types::ReviewParamsReviewsItemMode> {
  static constexpr std::array<std::string_view, 2> values{"flip", "type"};
};
}  // namespace darurored::json

namespace darurored::api::types {

using json::field;

std::string_view value_text(ReviewMode value) {
  return json::enum_text(value);
}
std::string_view value_text(ReviewParamsReviewsItemMode value) {
  return json::enum_text(value);
}

// Zero yields nullopt and other values are kept unchanged: from(0) is empty, from(3) holds 3.
// Callers must check the result before using it.
std::optional<ReviewRating> ReviewRating::from(std::uint32_t value) {
  if (value == 0) return std::nullopt;
  return ReviewRating(value);
}

common::Status read_into(json::Reader& r, Review& v) {
  return json::read_object(
      r, "struct Review",
      {field("card_id", v.card_id), field("duration_ms", v.duration_ms), field("id", v.id),
       field("inserted_at", v.inserted_at), field("mode", v.mode), field("rating", v.rating),
       field("reviewed_at", v.reviewed_at), field("updated_at", v.updated_at)});
}

common::Status read_into(json::Reader& r, ReviewsPageMetadata& m) {
  return json::read_object(
      r, "struct ReviewsPageMetadata",
      {field("after", m.after), field("before", m.before), field("limit", m.limit)});
}

common::Status read_into(json::Reader& r, ReviewsPage& page) {
  return json::read_object(r, "struct ReviewsPage",
                           {field("entries", page.entries), field("metadata", page.metadata)});
}

common::Status read_into(json::Reader& r, FsrsParametersParameters& p) {
  return json::read_object(r, "struct FsrsParametersParameters",
                           {field("params", p.params), field("review_count", p.review_count),
                            field("trained_at", p.trained_at)});
}

// The values lie one level down, under "parameters", which is why a wrapper record is read here
// rather than the inner one directly.
common::Status read_into(json::Reader& r, FsrsParameters& p) {
  return json::read_object(r, "struct FsrsParameters", {field("parameters", p.parameters)});
}

template <>
common::Result<ReviewsPage> decode<ReviewsPage>(std::string_view text) {
  return json::read_whole<ReviewsPage>(text);
}

template <>
common::Result<FsrsParameters> decode<FsrsParameters>(std::string_view text) {
  return json::read_whole<FsrsParameters>(text);
}

std::string to_json_text(const ReviewParams& params) {
  // Starting from an explicit array makes an empty batch {"reviews":[]}; a default-constructed
  // value would be null.
  nlohmann::json reviews = nlohmann::json::array();
  for (const ReviewParamsReviewsItem& item : params.reviews) {
    nlohmann::json o = nlohmann::json::object();
    json::put(o, "card_id", item.card_id);
    json::put(o, "duration_ms", item.duration_ms);
    json::put(o, "id", item.id);
    json::put(o, "mode", item.mode);
    // The rating goes out as its plain number, unwrapped from the checked type.
    json::put(o, "rating", item.rating.value());
    json::put(o, "reviewed_at", item.reviewed_at);
    reviews.push_back(std::move(o));
  }
  // nlohmann reads a braced list of pairs whose first element is a string as an object, so this
  // yields one key, "reviews", holding the array.
  return json::to_text(nlohmann::json{{"reviews", std::move(reviews)}});
}

}  // namespace darurored::api::types

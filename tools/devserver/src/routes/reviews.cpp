// Reviews: POST /reviews adds a batch (a review id already known is skipped), GET
// /reviews/modifications pages them, GET /reviews/parameters gives the trained parameters.
#include "routes/modifications.h"
#include "routes/support.h"

namespace devserver::routes {
namespace {

// Accepts batches of reviews and serves them back in pages, along with the user's parameters. A
// sent review passes through checked_review, which validates it and returns a reduced copy, and
// the store sees the batch once all copies are made. Paging is left to serve_modifications, which
// also does the authentication for that route.
bool is_i32(const Json& v) {
  return v.is_number_integer() && v.get<std::int64_t>() >= INT32_MIN &&
         v.get<std::int64_t>() <= INT32_MAX;
}

std::optional<Json> checked_review(const Json& sent) {
  if (!sent.is_object()) return std::nullopt;
  // Nulls go first, so a null duration_ms or mode counts as absent instead of failing its type
  // check.
  Json review = without_nulls(sent);
  const Json rating = review.value("rating", Json());
  bool valid = is_uuid(review.value("id", Json())) && is_uuid(review.value("card_id", Json())) &&
               rating.is_number_unsigned() && rating.get<std::uint64_t>() >= 1 &&
               rating.get<std::uint64_t>() <= 4 && is_time(review.value("reviewed_at", Json())) &&
               optional_value(review, "duration_ms", is_i32) &&
               optional_value(review, "mode", [](const Json& v) {
                 return is_one_of(v, {"flip", "type"});
               });
  if (!valid) return std::nullopt;
  // Unknown keys are dropped, and optional ones that were not sent stay absent.
  Json kept = Json::object();
  for (const char* key : {"card_id", "duration_ms", "id", "mode", "rating", "reviewed_at"}) {
    if (review.contains(key)) kept[key] = review[key];
  }
  return kept;
}

}  // namespace

void add_review_routes(Router& router, Context& context) {
  router.post("/reviews", [&context](const httplib::Request& req, httplib::Response& res) {
    auto user = require_user(context, req, res);
    if (!user) return;
    auto body = object_body(req, res);
    if (!body) return;
    const Json sent = body->value("reviews", Json());
    if (!sent.is_array()) return reply_error(res, 422, "expected reviews");
    std::vector<Json> reviews;
    for (const Json& item : sent) {
      auto review = checked_review(item);
      // One invalid review refuses the whole batch before anything is inserted.
      if (!review) return reply_error(res, 422, "invalid review");
      reviews.push_back(std::move(*review));
    }
    auto added = context.store.insert_reviews(*user, reviews);
    if (!added.ok()) return reply_store_error(res, added.error());
    reply_json(res, 201, Json{{"inserted", *added}});
  });
  router.get(
      "/reviews/modifications", [&context](const httplib::Request& req, httplib::Response& res) {
        serve_modifications(context, req, res,
                            [&context](const std::string& user, std::optional<common::Time> since,
                                       std::int64_t after, int limit) {
                              return context.store.review_modifications(user, since, after, limit);
                            });
      });
  router.get("/reviews/parameters",
             [&context](const httplib::Request& req, httplib::Response& res) {
               auto user = require_user(context, req, res);
               if (!user) return;
               auto parameters = context.store.fsrs_parameters(*user);
               if (!parameters.ok()) return reply_store_error(res, parameters.error());
               // A user without stored parameters gets null with status 200, not an error.
               reply_json(res, 200, Json{{"parameters", *parameters ? **parameters : Json()}});
             });
}

}  // namespace devserver::routes

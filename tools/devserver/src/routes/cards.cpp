// Cards: POST /cards and PUT /cards/{id} upsert a card (the newer updated_at wins), DELETE
// /cards/{id} marks it deleted, GET /cards/modifications pages the changes.
#include "routes/modifications.h"
#include "routes/support.h"

namespace devserver::routes {
namespace {

// Turns card requests into store calls and the store's results into HTTP answers. POST and PUT
// share upsert, which resolves the user, reads the body, has checked_card validate and filter it,
// and then stores it; each step that fails has already answered, so the handler just returns. The
// small predicates here are handed to optional_value as the test for a member that may be absent.
// No state is kept between requests, but the handlers hold context by reference, so it must
// outlive the router.
bool is_number(const Json& v) {
  return v.is_number();
}
bool is_string(const Json& v) {
  return v.is_string();
}

// An empty list passes.
bool is_string_list(const Json& v) {
  if (!v.is_array()) return false;
  for (const Json& item : v) {
    if (!item.is_string()) return false;
  }
  return true;
}

// The sent card with nulls dropped, or nullopt when a member is missing or of the wrong form.
std::optional<Json> checked_card(const Json& body) {
  // Dropping nulls first makes a null optional member count as absent. A body without "card"
  // becomes an empty object, which then fails for lack of an id.
  Json card = without_nulls(body.value("card", Json::object()));
  if (!card.is_object()) return std::nullopt;
  // The three required members are read with a null default, so a missing one fails its check like
  // a malformed one.
  bool valid = is_uuid(card.value("id", Json())) && is_uuid(card.value("entry_id", Json())) &&
               is_one_of(card.value("target_lang", Json()), {"eng", "jpn"}) &&
               optional_value(card, "status",
                              [](const Json& v) {
                                return is_one_of(v, {"learning", "later", "known"});
                              }) &&
               optional_value(card, "accepted_answers", is_string_list);
  for (const char* key : {"inserted_at", "updated_at", "last_reviewed_at", "next_review_at"}) {
    valid = valid && optional_value(card, key, is_time);
  }
  for (const char* key : {"notes", "original_url", "original_page_title", "original_sentence"}) {
    valid = valid && optional_value(card, key, is_string);
  }
  for (const char* key : {"stability", "difficulty"}) {
    valid = valid && optional_value(card, key, is_number);
  }
  if (!valid) return std::nullopt;
  // Unknown members are dropped silently, not refused. A new card member needs both a check above
  // and its name in this list, or it never reaches the store.
  Json kept = Json::object();
  for (const char* key :
       {"accepted_answers", "difficulty", "entry_id", "id", "inserted_at", "last_reviewed_at",
        "next_review_at", "notes", "original_page_title", "original_sentence", "original_url",
        "stability", "status", "target_lang", "updated_at"}) {
    if (card.contains(key)) kept[key] = card[key];
  }
  return kept;
}

void upsert(Context& context, const httplib::Request& req, httplib::Response& res,
            const std::optional<std::string>& path_id) {
  auto user = require_user(context, req, res);
  if (!user) return;
  auto body = object_body(req, res);
  if (!body) return;
  auto card = checked_card(*body);
  if (!card) return reply_error(res, 422, "invalid card");
  // The ids are compared as text, so letter case counts.
  if (path_id && (*card)["id"] != *path_id)
    return reply_error(res, 422, "card id differs from path");
  auto stored = context.store.upsert_card(*user, *card);
  if (!stored.ok()) return reply_store_error(res, stored.error());
  // The outer result tells whether the store worked, the inner optional whether the id was free
  // for this user to write.
  if (!*stored) return reply_error(res, 409, "card belongs to another user");
  // The answer is the store's card, which differs from the sent one when the stored copy was
  // newer. POST gives 201 even if the card already existed.
  reply_json(res, path_id ? 200 : 201, **stored);
}

}  // namespace

void add_card_routes(Router& router, Context& context) {
  router.get(
      "/cards/modifications", [&context](const httplib::Request& req, httplib::Response& res) {
        serve_modifications(context, req, res,
                            [&context](const std::string& user, std::optional<common::Time> since,
                                       std::int64_t after, int limit) {
                              return context.store.card_modifications(user, since, after, limit);
                            });
      });
  router.post("/cards", [&context](const httplib::Request& req, httplib::Response& res) {
    upsert(context, req, res, std::nullopt);
  });
  // The pattern checks only length and characters; whether the id is a real UUID is left to
  // checked_card, since the body's id must equal it.
  router.put(R"(/cards/([0-9a-fA-F-]{36}))",
             [&context](const httplib::Request& req, httplib::Response& res) {
               upsert(context, req, res, req.matches[1].str());
             });
  router.del(R"(/cards/([^/]+))", [&context](const httplib::Request& req, httplib::Response& res) {
    auto user = require_user(context, req, res);
    if (!user) return;
    auto deleted = context.store.delete_card(*user, req.matches[1].str());
    if (!deleted.ok()) return reply_store_error(res, deleted.error());
    // A card already deleted is no longer live, so a second DELETE gets 404.
    if (!*deleted) return reply_error(res, 404, "Not Found");
    res.status = 204;
  });
}

}  // namespace devserver::routes

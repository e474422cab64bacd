// The endpoint calls: URL, method, headers and body of each, then the send rule and the answer.
//
// Every request is built completely before the send rule runs, so that both attempts of a retried
// request send the same bytes.
#include "darurored/endpoints.h"

#include <fmt/format.h>

#include "common/uuid.h"
#include "darurored/client.h"
#include "darurored/date.h"
#include "darurored/http/url.h"
#include "json/write.h"

namespace darurored {
namespace {

// Turns each API operation into one HTTP exchange. A call forms its URL, adds a bearer token if it
// has one and a JSON body if it needs one, then goes through send, which applies the route retry.
// From there call<T> hands the answer to handle_response, while call_for_status judges it by
// status alone. URLs are formed either by plain joining, whose mistakes surface when the client
// parses them, or by joined_url, which reports a bad base before anything is sent.
std::string text_url(std::string_view path) {
  return fmt::format("{}/{}", api_url(), path);
}

// Without a token no Authorization header is set, which is how calls made before login are sent.
http::Request make_request(std::string method, std::string url,
                           std::optional<std::string_view> token) {
  http::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  if (token) add_bearer(request, *token);
  return request;
}

// Each attempt gets its own copy of the finished request. The route that answered is dropped here,
// since send_request has already recorded it.
common::Result<http::Response> send(const http::Request& request) {
  NEMLO_TRY_ASSIGN(SentResponse sent,
                   send_request([&request](const http::Client&) { return request; }));
  return std::move(sent.response);
}

template <class T>
common::Result<T> call(const http::Request& request) {
  NEMLO_TRY_ASSIGN(http::Response response, send(request));
  return handle_response<T>(response);
}

// For endpoints whose accepted answers carry nothing: the body of an accepted answer is never
// read, so a body dropped or stalled after the status cannot turn the answer into a failure.
common::Status call_for_status(http::Request request, bool not_found_is_done = false) {
  auto accepted = [not_found_is_done](int status) {
    return (status >= 200 && status <= 299) || (not_found_is_done && status == 404);
  };
  // The client asks this once the headers are complete. A true answer ends the transfer there; a
  // false one lets the body arrive, so error_for has the server's explanation to parse. With
  // not_found_is_done a 404 ends early as success, while a 500 is read in full.
  request.answered_by_status = accepted;
  NEMLO_TRY_ASSIGN(http::Response response, send(request));
  // The same predicate is applied again, so what was cut short as accepted is also reported as
  // accepted.
  if (!accepted(response.status)) return error_for(response);
  return common::ok();
}

common::Result<std::string> modifications_url(std::string_view reference,
                                              const std::optional<common::Time>& since,
                                              const std::optional<std::string>& after) {
  NEMLO_TRY_ASSIGN(std::string url, joined_url(reference));
  std::vector<std::pair<std::string, std::string>> query;
  if (since) query.emplace_back("since", date::to_iso8601(*since));
  if (after) query.emplace_back("after", *after);
  // With neither since nor after the URL stays bare, without a trailing '?'.
  if (!query.empty()) {
    url += '?';
    url += http::form_urlencode(query);
  }
  return url;
}

// Puts the value under a single key, as in {"card":{...}}.
std::string wrapped(const char* key, nlohmann::json value) {
  nlohmann::json body = nlohmann::json::object();
  body[key] = std::move(value);
  return json::to_text(body);
}

}  // namespace

// Parsing comes first so that a malformed base URL is returned as its own error before any
// joining.
common::Result<std::string> joined_url(std::string_view reference) {
  std::string base = api_url();
  auto parts = http::parse_url(base);
  if (!parts.ok()) return std::move(parts).error();
  // "http://host/api" must give "http://host/api/account", as the text-formed URLs do.
  if (!base.ends_with('/')) base += '/';
  return http::resolve_reference(base, reference);
}

common::Result<types::CreateSessionResponse> exchange_login_code(std::string_view code,
                                                                 std::string_view verifier) {
  nlohmann::json body = {{"method", "login_code"}, {"code", code}, {"verifier", verifier}};
  // No token is passed because this exchange is what obtains a session.
  http::Request request = make_request("POST", text_url("sessions"), std::nullopt);
  request.json(json::to_text(body));
  return call<types::CreateSessionResponse>(request);
}

common::Status logout(std::string_view token) {
  http::Request request = make_request("DELETE", text_url("sessions"), token);
  // Even a 401 or 500 makes logout return ok. A redirect with a Location header is still followed,
  // because the client checks for one before it asks this function.
  request.answered_by_status = [](int) { return true; };  // any answer is done, unread
  // Failures to get an answer, such as a refused connection, still reach the caller.
  NEMLO_TRY(send(request));
  return common::ok();
}

common::Result<types::UserProfile> get_account(std::string_view token) {
  NEMLO_TRY_ASSIGN(std::string url, joined_url("account"));
  return call<types::UserProfile>(make_request("GET", std::move(url), token));
}

common::Result<types::UserProfile> update_account(std::string_view token,
                                                  const types::UpdateUserParams& params) {
  http::Request request = make_request("PUT", text_url("account"), token);
  request.json(types::to_json_text(params));
  return call<types::UserProfile>(request);
}

common::Result<types::Card> create_card(std::string_view token, const types::CardParamsCard& card) {
  http::Request request = make_request("POST", text_url("cards"), token);
  request.json(wrapped("card", types::to_json_value(card)));
  return call<types::Card>(request);
}

common::Result<types::Card> update_card(std::string_view token, const types::CardParamsCard& card) {
  // The id goes into the path through to_string, so unlike delete_card no check of a caller's text
  // is needed. The body is formed as in create_card.
  http::Request request =
      make_request("PUT", text_url(fmt::format("cards/{}", card.id.to_string())), token);
  request.json(wrapped("card", types::to_json_value(card)));
  return call<types::Card>(request);
}

common::Status delete_card(std::string_view token, std::string_view card_id) {
  // Formed before the check because the error names the URL.
  std::string url = text_url(fmt::format("cards/{}", card_id));
  // The id arrives as free text and becomes part of the path; a '/' or '?' in it would address
  // something else. A rejected id sends nothing.
  if (!common::is_canonical_uuid(card_id)) {
    return http::make_error(http::ErrorKind::kBuilder, url, "card id is not a canonical UUID");
  }
  // The true makes 404 count as done, so deleting a card that is already gone succeeds and the
  // call can be repeated.
  return call_for_status(make_request("DELETE", std::move(url), token), true);
}

common::Result<types::CardsPage> get_card_modifications(std::string_view token,
                                                        std::optional<common::Time> since,
                                                        std::optional<std::string> after) {
  // Leaving out both since and after asks for the plain modifications URL; after is passed on as
  // given.
  NEMLO_TRY_ASSIGN(std::string url, modifications_url("cards/modifications", since, after));
  return call<types::CardsPage>(make_request("GET", std::move(url), token));
}

common::Result<types::ReviewsPage> get_review_modifications(std::string_view token,
                                                            std::optional<common::Time> since,
                                                            std::optional<std::string> after) {
  NEMLO_TRY_ASSIGN(std::string url, modifications_url("reviews/modifications", since, after));
  return call<types::ReviewsPage>(make_request("GET", std::move(url), token));
}

common::Status create_reviews(std::string_view token, const types::ReviewParams& params) {
  http::Request request = make_request("POST", text_url("reviews"), token);
  request.json(types::to_json_text(params));
  // Success says only that the status was 2xx; nothing from the answer's body is returned.
  return call_for_status(request);
}

common::Result<types::FsrsParameters> get_fsrs_parameters(std::string_view token) {
  return call<types::FsrsParameters>(make_request("GET", text_url("reviews/parameters"), token));
}

common::Result<types::UserSettings> get_settings(std::string_view token) {
  return call<types::UserSettings>(make_request("GET", text_url("settings"), token));
}

common::Result<types::UserSettings> update_settings(std::string_view token,
                                                    const types::UpdateUserSettingsParams& params) {
  http::Request request = make_request("PUT", text_url("settings"), token);
  request.json(types::to_json_text(params));
  return call<types::UserSettings>(request);
}

// The token is optional, so an install can be reported before anyone has signed in.
common::Result<types::Install> create_or_update_install(std::optional<std::string_view> token,
                                                        const types::CreateInstallParams& params) {
  http::Request request = make_request("POST", text_url("installs"), token);
  request.json(types::to_json_text(params));
  return call<types::Install>(request);
}

common::Result<types::FeedbackReport> create_feedback_report(
    std::string_view token, const types::CreateFeedbackReportParamsFeedbackReport& report) {
  http::Request request = make_request("POST", text_url("feedback"), token);
  request.json(wrapped("feedback_report", types::to_json_value(report)));
  return call<types::FeedbackReport>(request);
}

// The caller supplies the complete body, which is only serialized here. The token may be absent,
// and as with create_reviews the status alone decides the result.
common::Status ingest_events(std::optional<std::string_view> token, const nlohmann::json& body) {
  http::Request request = make_request("POST", text_url("e"), token);
  request.header("x-nemlo-source", "desktop");
  request.json(json::to_text(body));
  return call_for_status(request);
}

}  // namespace darurored

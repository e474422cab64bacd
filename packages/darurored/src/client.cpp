// The client core: the two process-wide HTTP clients, the route flag and the send rule.
//
// Invariants:
// - each client is built at most once (function-local statics: concurrent first users wait);
// - one request reads PREFER_IPV4 once and both of its attempts use that reading;
// - the flag changes only when a retry on the alternate route got a response;
// - there is never more than one retry and never a pause before it.
#include "darurored/client.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>

#include "common/json.h"
#include "darurored/testing.h"
#include "nemlo/build_settings.h"

namespace darurored {

std::atomic<bool> PREFER_IPV4{false};

namespace {

std::mutex g_url_mutex;
std::optional<std::string> g_url_override;

http::Client& default_client() {
  static http::Client client(http::ClientOptions{.bind_ipv4_any = false});
  return client;
}

}  // namespace

std::string api_url() {
  std::lock_guard lock(g_url_mutex);
  if (g_url_override) return *g_url_override;
  return std::string(nemlo::build::kApiBaseUrl);
}

http::Client& ipv4_client() {
  static http::Client client(http::ClientOptions{.bind_ipv4_any = true});
  return client;
}

http::Client& client_for(bool prefer_ipv4) {
  return prefer_ipv4 ? ipv4_client() : default_client();
}

common::Result<SentResponse> send_request(const RequestBuilder& build) {
  const bool preferred = PREFER_IPV4.load(std::memory_order_relaxed);
  http::Client& first = client_for(preferred);
  auto answer = first.perform(build(first));
  if (answer.ok()) return SentResponse{std::move(answer).value(), preferred};

  const http::HttpError* failure = http::find_http_error(answer.error());
  if (failure == nullptr || !failure->connect) return std::move(answer).error();

  const bool alternate = !preferred;
  http::Client& second = client_for(alternate);
  auto retry = second.perform(build(second));
  if (retry.ok()) {
    PREFER_IPV4.store(alternate, std::memory_order_relaxed);
    return SentResponse{std::move(retry).value(), alternate};
  }
  std::string first_text = answer.error().chain();
  std::string context = alternate ? fmt::format("ipv4 fallback also failed after: {}", first_text)
                                  : fmt::format("default route also failed after: {}", first_text);
  return std::move(retry).error().context(std::move(context));
}

void add_bearer(http::Request& request, std::string_view token) {
  request.header("Authorization", fmt::format("Bearer {}", token));
}

nlohmann::json parse_json_error(const http::Response& response) {
  // A body nested past the bound is summarised: the error's text form recurses over the tree.
  if (common::json::nests_deeper_than(response.body)) {
    return nlohmann::json(
        fmt::format("json nested deeper than {} levels", common::json::kMaxDepth));
  }
  auto parsed = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return nlohmann::json("invalid json");
  return parsed;
}

common::Error error_for(const http::Response& response) {
  return error::kesto_error(
      error::Error{parse_json_error(response), static_cast<std::uint16_t>(response.status)});
}

namespace testing {

void set_api_url(std::optional<std::string> url) {
  std::lock_guard lock(g_url_mutex);
  g_url_override = std::move(url);
}

void set_route_resolve(bool ipv4_route, std::vector<std::string> entries) {
  client_for(ipv4_route).set_resolve_overrides(std::move(entries));
}

}  // namespace testing

}  // namespace darurored

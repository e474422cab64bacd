// The client core: base URL, the two shared HTTP clients with the alternate-route send rule, the
// bearer header and the handling of answers.
//
// The core keeps no state but the two clients (created once, on first use, shared by every thread)
// and PREFER_IPV4, an atomic flag read and written with relaxed ordering. It never logs.
#pragma once

#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "common/error.h"
#include "darurored/api/types/decode.h"
#include "darurored/error.h"
#include "darurored/http/client.h"

namespace darurored {

// Which client a request tries first: false (at start) the default route, true the IPv4 client.
extern std::atomic<bool> PREFER_IPV4;  // NOLINT(readability-identifier-naming)

// The backend API base URL (the build-time setting, unless a test or tool overrode it).
std::string api_url();

// The shared IPv4 client when prefer_ipv4 is true, else the shared default client.
http::Client& client_for(bool prefer_ipv4);
// The shared client bound to 0.0.0.0.
http::Client& ipv4_client();

// Prepares one complete request; may be called twice and must give the same request each time.
using RequestBuilder = std::function<http::Request(const http::Client& client)>;

struct SentResponse {
  http::Response response;
  bool via_ipv4 = false;  // the IPv4 client served it
};

// Sends on the preferred client and, after a connect error only, once more on the other one.
common::Result<SentResponse> send_request(const RequestBuilder& build);

// Adds "Authorization: Bearer {token}" to the request.
void add_bearer(http::Request& request, std::string_view token);

// An error answer's body as JSON, or the JSON string "invalid json"; never fails.
nlohmann::json parse_json_error(const http::Response& response);

// The KestoError of a response whose status is not accepted.
common::Error error_for(const http::Response& response);

// Decodes a 2xx answer into T, or gives the decode error (with the URL) or the KestoError.
template <class T>
common::Result<T> handle_response(const http::Response& response) {
  if (response.status < 200 || response.status > 299) return error_for(response);
  auto decoded = api::types::decode<T>(response.body);
  if (!decoded.ok()) {
    return http::make_error(http::ErrorKind::kDecode, response.url, decoded.error().message());
  }
  return decoded;
}

}  // namespace darurored

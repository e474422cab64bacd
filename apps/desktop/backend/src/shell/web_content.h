// What the webview may load: the answers of our scheme nemlo-app://localhost/ (the embedded
// interface with its content types and the content security policy as a response header) and the
// decision for every navigation (ours stays, http(s) goes to the system browser, the rest is
// refused).
//
// Pure functions over texts; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nemlo_lib::shell {

inline constexpr std::string_view kScheme = "nemlo-app";
inline constexpr std::string_view kOrigin = "nemlo-app://localhost";
inline constexpr std::string_view kStartUrl = "nemlo-app://localhost/";

// One answer of the scheme handler.
struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The answer for a request URI of our scheme: 200 with the file, 404 for an unknown path or another
// host, 500 when the embedded file cannot be read.
SchemeResponse serve_scheme_request(std::string_view uri);

// True when the URI is on our origin (scheme, host and no port all equal).
bool is_our_origin(std::string_view uri);

enum class Navigation {
  kAllow,         // our own origin
  kOpenExternal,  // an http(s) link: refused here, handed to the system browser
  kRefuse,        // anything else
};
Navigation classify_navigation(std::string_view uri);

}  // namespace nemlo_lib::shell

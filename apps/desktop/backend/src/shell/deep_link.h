// Deep links of the scheme "nemlo": parsing, the interface route a link names, the form of a link
// that may be logged or shown (no query: a sign-in link carries its one-time code there), and the
// query as form parameters.
//
// Pure functions; safe from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace nemlo_lib::shell {

struct DeepLink {
  std::string url;                   // the whole URL as the parser serialises it
  std::optional<std::string> host;   // none when the URL has no (or an empty) host
  std::string path;                  // as parsed, escapes kept
  std::optional<std::string> query;  // raw, without "?"
  std::optional<std::string> fragment;
};

// True when the text is a URL of the scheme "nemlo" (letter case of the scheme ignored).
bool is_deep_link(std::string_view text);

// Parses a "nemlo:" URL; fails for another scheme or a text that is no URL.
common::Result<DeepLink> parse_deep_link(std::string_view text);

// The route: the bare path without a host; "/{host}{path}" with one.
std::string route_of(const DeepLink& link);

// True for the browser's sign-in return: a link whose route starts with the segment "auth", in any
// letter case, as URL hosts are ("nemlo://auth?...", "nemlo://AUTH?...", "nemlo:auth?...").
bool is_sign_in_return(const DeepLink& link);

// The URL without its query part, for logs and standard output.
std::string without_query(const DeepLink& link);
// The same for any argument: a nemlo: URL loses its query; other texts stay as they are.
std::string redact_argument(std::string_view argument);

// The query decoded as form parameters (percent escapes and "+"); a repeated key keeps its last
// value; no query gives an empty map.
std::map<std::string, std::string> query_params(const DeepLink& link);

// The nemlo: URLs among command-line arguments, in order.
std::vector<std::string> deep_links_in(const std::vector<std::string>& arguments);

}  // namespace nemlo_lib::shell

// URLs on libcurl's URL API: parsing, relative-reference resolution and form-encoded queries.
//
// Free functions over plain text; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace darurored::http {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, IPv6 literals without brackets
  std::string port;    // explicit or the scheme's default
};

// Splits an absolute http(s) URL, or fails with "invalid URL {url}: {cause}".
common::Result<UrlParts> parse_url(std::string_view url);

// Resolves `reference` against `base` as browsers resolve links.
common::Result<std::string> resolve_reference(std::string_view base, std::string_view reference);

// application/x-www-form-urlencoded pairs: letters, digits and * - . _ kept, blank as '+', every
// other byte as %XX (upper case).
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

// True for localhost, 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);

}  // namespace darurored::http

// URL parsing, joining and query encoding on libcurl's URL API (CURLU handles, one per call).
#include "darurored/http/url.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

namespace darurored::http {
namespace {

// Runs curl_url_cleanup when a UrlHandle goes out of scope, so the early returns inside the
// NEMLO_TRY macros cannot leak the handle.
struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Owns a string allocated by curl_url_get, which has to go back through curl_free. A failed call
// leaves text null, and curl_free accepts that. Do not copy an instance, as both copies would free
// the same pointer.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

common::Error url_error(std::string_view url, CURLUcode code) {
  return common::Error(fmt::format("invalid URL {}: {}", url, curl_url_strerror(code)));
}

common::Result<std::string> get_part(CURLU* handle, CURLUPart part, unsigned flags,
                                     std::string_view url) {
  CurlText out;
  CURLUcode code = curl_url_get(handle, part, &out.text, flags);
  if (code != CURLUE_OK) return url_error(url, code);
  return std::string(out.text);
}

common::Result<UrlHandle> parse_handle(std::string_view url) {
  // If curl_url() returns null for lack of memory, curl_url_set reports a bad handle, so the check
  // below covers that case too.
  UrlHandle handle(curl_url());
  // A string_view need not end in a NUL, which curl expects, hence the copy.
  std::string text(url);
  CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0);
  if (code != CURLUE_OK) return url_error(url, code);
  return handle;
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

common::Result<UrlParts> parse_url(std::string_view url) {
  NEMLO_TRY_ASSIGN(UrlHandle handle, parse_handle(url));
  UrlParts parts;
  NEMLO_TRY_ASSIGN(parts.scheme, get_part(handle.get(), CURLUPART_SCHEME, 0, url));
  NEMLO_TRY_ASSIGN(std::string host, get_part(handle.get(), CURLUPART_HOST, 0, url));
  NEMLO_TRY_ASSIGN(parts.port, get_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, url));
  // curl keeps the brackets of an IPv6 literal. They are dropped here, so "[::1]" becomes "::1",
  // the form is_loopback_host compares with.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  parts.scheme = lower(std::move(parts.scheme));
  parts.host = lower(std::move(host));
  // curl also parses schemes such as ftp, so success above does not yet mean http or https.
  if (parts.scheme != "http" && parts.scheme != "https") {
    return common::Error(
        fmt::format("invalid URL {}: scheme {} is not http(s)", url, parts.scheme));
  }
  return parts;
}

common::Result<std::string> resolve_reference(std::string_view base, std::string_view reference) {
  NEMLO_TRY_ASSIGN(UrlHandle handle, parse_handle(base));
  std::string text(reference);
  CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0);
  if (code != CURLUE_OK) return url_error(reference, code);
  return get_part(handle.get(), CURLUPART_URL, 0, reference);
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto encode = [](std::string_view text, std::string& out) {
    // The byte must be unsigned: a negative char would be formatted with a minus sign instead of
    // as two hex digits such as %C3.
    for (unsigned char c : text) {
      bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '*' || c == '-' || c == '.' || c == '_';
      if (keep) {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += fmt::format("%{:02X}", c);
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Works as a "not the first pair" test because each pair adds at least '=', even when name and
    // value are both empty.
    if (!out.empty()) out += '&';
    encode(name, out);
    out += '=';
    encode(value, out);
  }
  return out;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  // Only an IPv4 literal in 127.0.0.0/8, never a name that merely starts with "127.".
  in_addr address{};
  std::string text(host);
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace darurored::http

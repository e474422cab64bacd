// Deep-link parsing on GLib's RFC 3986 parser with escapes kept, so the route and the serialised
// URL carry the link's own encoding.
#include "shell/deep_link.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace nemlo_lib::shell {

namespace {

// Lets unique_ptr drop the GUri reference on every way out of parse_deep_link().
struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// Keeps GLib's null (part absent) apart from an empty string (part present but empty).
std::optional<std::string> optional_text(const char* text) {
  if (!text) return std::nullopt;
  return std::string(text);
}

// Compares without regard to the locale. Only the text's side is lowered, so kPrefix must stay in
// lower case; the colon is part of it, so "nemlox:" does not match.
bool scheme_is_nemlo(std::string_view text) {
  constexpr std::string_view kPrefix = "nemlo:";
  if (text.size() < kPrefix.size()) return false;
  return std::equal(kPrefix.begin(), kPrefix.end(), text.begin(),
                    [](char a, char b) { return a == g_ascii_tolower(b); });
}

}  // namespace

bool is_deep_link(std::string_view text) {
  return scheme_is_nemlo(text);
}

common::Result<DeepLink> parse_deep_link(std::string_view text) {
  if (!scheme_is_nemlo(text)) return common::Error("not a nemlo: link");
  GError* error = nullptr;
  // The copy into std::string supplies the terminating NUL that a string_view does not promise.
  std::unique_ptr<GUri, UriDeleter> uri(
      g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_ENCODED, &error));
  if (!uri) {
    // The message is copied before g_clear_error frees it.
    std::string message = error ? error->message : "invalid URL";
    g_clear_error(&error);
    return common::Error("invalid deep link: " + message);
  }
  DeepLink link;
  char* serialised = g_uri_to_string(uri.get());
  link.url = serialised;
  g_free(serialised);
  link.host = optional_text(g_uri_get_host(uri.get()));
  if (link.host && link.host->empty()) link.host.reset();
  link.path = g_uri_get_path(uri.get());
  link.query = optional_text(g_uri_get_query(uri.get()));
  link.fragment = optional_text(g_uri_get_fragment(uri.get()));
  return link;
}

std::string route_of(const DeepLink& link) {
  if (!link.host) return link.path;
  return "/" + *link.host + link.path;
}

bool is_sign_in_return(const DeepLink& link) {
  // The first segment is the host if there is one, else the start of the path: "nemlo:/auth/x" has
  // path "/auth/x", loses the slash and is cut to "auth".
  std::string_view route = link.host ? std::string_view(*link.host) : std::string_view(link.path);
  if (!link.host && route.starts_with('/')) route.remove_prefix(1);
  route = route.substr(0, route.find('/'));
  // The length test rules out longer segments such as "authors" and keeps the comparison inside
  // the view, which is not NUL-terminated at the segment's end.
  return route.size() == 4 && g_ascii_strncasecmp(route.data(), "auth", 4) == 0;
}

std::string without_query(const DeepLink& link) {
  if (!link.query) return link.url;
  std::string text = link.url;
  const auto question = text.find('?');
  if (question == std::string::npos) return text;
  const auto hash = text.find('#', question);
  text.erase(question, hash == std::string::npos ? std::string::npos : hash - question);
  return text;
}

std::string redact_argument(std::string_view argument) {
  if (!is_deep_link(argument)) return std::string(argument);
  auto link = parse_deep_link(argument);
  if (!link.ok()) {
    // Unparsable: keep at most the part before any query.
    return std::string(argument.substr(0, argument.find('?')));
  }
  return without_query(*link);
}

std::map<std::string, std::string> query_params(const DeepLink& link) {
  std::map<std::string, std::string> params;
  if (!link.query || link.query->empty()) return params;
  // Pairs are split by hand so that a repeated key keeps its last value.
  std::string_view rest(*link.query);
  // "a=1&a=2&&b" gives a = "2" and b = "": the later pair overwrites, the empty pair is skipped,
  // and a key without "=" gets an empty value.
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) continue;
    const auto equals = pair.find('=');
    std::string key(pair.substr(0, equals));
    std::string value(equals == std::string_view::npos ? std::string_view()
                                                       : pair.substr(equals + 1));
    // Must come before unescaping, so that an escaped plus survives: "a+b%2Bc" becomes "a b+c".
    std::replace(key.begin(), key.end(), '+', ' ');
    std::replace(value.begin(), value.end(), '+', ' ');
    char* decoded_key = g_uri_unescape_string(key.c_str(), nullptr);
    char* decoded_value = g_uri_unescape_string(value.c_str(), nullptr);
    // GLib returns null for a malformed escape or for %00; such a pair is left out and the others
    // are kept.
    if (decoded_key && decoded_value) params[decoded_key] = decoded_value;
    g_free(decoded_key);
    g_free(decoded_value);
  }
  return params;
}

// The links are returned unchanged, query included, so pass them through redact_argument() before
// logging.
std::vector<std::string> deep_links_in(const std::vector<std::string>& arguments) {
  std::vector<std::string> links;
  for (const std::string& argument : arguments) {
    if (is_deep_link(argument)) links.push_back(argument);
  }
  return links;
}

}  // namespace nemlo_lib::shell

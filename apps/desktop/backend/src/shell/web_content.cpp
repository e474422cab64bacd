// Our scheme's answers and the navigation rule. URIs are parsed with GLib's RFC 3986 parser, so
// "nemlo-app://localhost.evil/" or "nemlo-app://localhost:1/" never count as ours.
#include "shell/web_content.h"

#include <glib.h>

#include <memory>

#include "nemlo/web_assets.h"

namespace nemlo_lib::shell {

namespace {

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

UriPtr parse(std::string_view text) {
  // The flag keeps percent escapes in the path, which the '%' test in `serve_scheme_request`
  // relies on. The copy supplies the terminating null GLib needs, and a text that does not parse
  // gives a null pointer.
  return UriPtr(g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_ENCODED, nullptr));
}

// GLib returns null for an absent component, and a `string_view` must not be built from null.
std::string_view or_empty(const char* text) {
  return text ? std::string_view(text) : std::string_view();
}

SchemeResponse not_found() {
  return {404, "text/plain; charset=utf-8", "not found\n", {}};
}

}  // namespace

bool is_our_origin(std::string_view uri) {
  const UriPtr parsed = parse(uri);
  return parsed && or_empty(g_uri_get_scheme(parsed.get())) == kScheme &&
         or_empty(g_uri_get_host(parsed.get())) == "localhost" &&
         g_uri_get_port(parsed.get()) == -1 && g_uri_get_userinfo(parsed.get()) == nullptr;
}

SchemeResponse serve_scheme_request(std::string_view uri) {
  if (!is_our_origin(uri)) return not_found();
  // This cannot be null, as `is_our_origin` has just parsed the same text.
  const UriPtr parsed = parse(uri);
  // Only the path selects the file, so "/a?b=1" and "/a" get the same answer.
  std::string path(or_empty(g_uri_get_path(parsed.get())));
  if (path.empty()) path = "/";
  // Embedded paths are plain; an escaped one names no file.
  if (path.find('%') != std::string::npos) return not_found();
  const nemlo::web_assets::Asset* asset = nemlo::web_assets::resolve(path);
  if (!asset) return not_found();
  auto bytes = nemlo::web_assets::decompress(*asset);
  if (!bytes.ok()) return {500, "text/plain; charset=utf-8", bytes.error().message() + "\n", {}};
  SchemeResponse response{200, std::string(asset->content_type), std::move(*bytes), {}};
  // The placeholder page declares no policy; it gets the strictest one.
  std::string_view policy = nemlo::web_assets::content_security_policy();
  if (policy.empty()) policy = "default-src 'none'";
  response.headers.emplace_back("Content-Security-Policy", policy);
  // Keeps the webview to the declared content type instead of guessing one from the bytes.
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

Navigation classify_navigation(std::string_view uri) {
  if (is_our_origin(uri)) return Navigation::kAllow;
  const UriPtr parsed = parse(uri);
  // A URI such as "https:page" has a scheme but no host, so it is refused before the scheme could
  // send it to the browser.
  if (!parsed || !g_uri_get_host(parsed.get())) return Navigation::kRefuse;
  const std::string_view scheme = or_empty(g_uri_get_scheme(parsed.get()));
  if (scheme == "https" || scheme == "http") return Navigation::kOpenExternal;
  return Navigation::kRefuse;
}

}  // namespace nemlo_lib::shell

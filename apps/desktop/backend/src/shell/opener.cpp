// URL checks of the opener and the launch through GIO (g_app_info_launch_default_for_uri), which
// starts the handler with the URL as a single argument.
#include "shell/opener.h"

#include <gio/gio.h>

#include <memory>

#include "nemlo/build_settings.h"

namespace nemlo_lib::shell {

namespace {

// Decides which URLs may leave the application and starts the desktop's handler for them.
// open_url() goes through check_openable() before each launch, so the rules on scheme and host
// live in one place. web_site_url() only builds a URL: it joins the two texts, parses both the
// base and the result and compares their parts, without opening anything.
struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

// Gives null for a text that is no URL; the parser's own reason is dropped and callers word the
// error.
UriPtr parse(std::string_view text) {
  return UriPtr(g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_ENCODED, nullptr));
}

// GLib returns null for an absent part, and a string_view must not be built from null.
std::string_view or_empty(const char* text) {
  return text ? std::string_view(text) : std::string_view();
}

// Compares the exact text; no name is looked up.
bool is_loopback(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]";
}

}  // namespace

common::Status check_openable(std::string_view url) {
  const UriPtr parsed = parse(url);
  // The host is required, so a mail address or a file URL with an empty host stops here.
  if (!parsed || !g_uri_get_host(parsed.get()) || or_empty(g_uri_get_host(parsed.get())).empty()) {
    return common::Error("refusing to open \"" + std::string(url) + "\": not an absolute URL");
  }
  // GLib gives the scheme in lower case, so "HTTPS" passes as well.
  const std::string_view scheme = or_empty(g_uri_get_scheme(parsed.get()));
  if (scheme == "https") return common::ok();
  if (scheme == "http" && nemlo::build::kDevelopmentBuild &&
      is_loopback(or_empty(g_uri_get_host(parsed.get())))) {
    return common::ok();
  }
  return common::Error("refusing to open \"" + std::string(url) + "\": only https URLs are opened");
}

common::Status open_url(std::string_view url) {
  NEMLO_TRY(check_openable(url));
  GError* error = nullptr;
  // Success means that the handler was launched, not that the page has loaded.
  if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return common::Error("cannot open \"" + std::string(url) + "\": " + message);
  }
  return common::ok();
}

common::Result<std::string> web_site_url(std::string_view base, std::string_view path) {
  if (!path.empty() && (!path.starts_with('/') || path.starts_with("//"))) {
    return common::Error("invalid web-site path \"" + std::string(path) +
                         "\": it must be empty or start with one \"/\"");
  }
  // The texts are joined as they stand: nothing is normalised or escaped.
  std::string joined = std::string(base) + std::string(path);
  const UriPtr base_uri = parse(base);
  const UriPtr joined_uri = parse(joined);
  // Without the leading slash, text added to the base could lengthen its host or port; comparing
  // the parsed parts checks the result itself. A port missing on both sides is -1 on both and
  // matches. User information is refused even when it comes from the base.
  const bool same_site =
      base_uri && joined_uri &&
      or_empty(g_uri_get_scheme(base_uri.get())) == or_empty(g_uri_get_scheme(joined_uri.get())) &&
      or_empty(g_uri_get_host(base_uri.get())) == or_empty(g_uri_get_host(joined_uri.get())) &&
      g_uri_get_port(base_uri.get()) == g_uri_get_port(joined_uri.get()) &&
      g_uri_get_userinfo(joined_uri.get()) == nullptr;
  if (!same_site) {
    return common::Error("invalid web-site path \"" + std::string(path) +
                         "\": it leaves the web site");
  }
  return joined;
}

}  // namespace nemlo_lib::shell

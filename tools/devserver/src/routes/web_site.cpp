// The web site's pages that the program opens in the browser, the update feed and its package,
// and the file storage's sound files.
//
// GET /authorize?state&challenge[&email] is the sign-in page: with an e-mail address (from the
// query or the server's default user) it issues a one-time code bound to the challenge and answers
// with a page that shows the code to paste and sends the browser on to nemlo://auth?code&state;
// without one it shows a form asking for the address. Other site pages answer a short page.
#include <fmt/format.h>

#include "routes/support.h"

namespace devserver::routes {

namespace {

// Reads each character once and writes to a new string, so the ampersands it adds are not escaped
// again. Both kinds of quote are covered, so the result fits inside a quoted attribute as well as
// in text.
std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Accepts 1 to 128 characters. authorize() puts state and challenge unescaped into attributes and
// the link, which works because this alphabet has no quote, ampersand or angle bracket. Padded
// base64 is refused, since "=" is not in the set.
bool is_urlsafe_token(const std::string& text) {
  return !text.empty() && text.size() <= 128 &&
         text.find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
             std::string::npos;
}

// Only the title is escaped here. body and head go in as markup, so the caller must escape any
// free text in them first.
std::string page(std::string_view title, const std::string& body, const std::string& head = "") {
  return fmt::format(
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>{}</title>{}"
      "</head><body>{}</body></html>\n",
      escape_html(title), head, body);
}

void authorize(Context& context, const httplib::Request& req, httplib::Response& res) {
  const std::string state = req.get_param_value("state");
  const std::string challenge = req.get_param_value("challenge");
  // An absent parameter reads as an empty string, which the check refuses too.
  if (!is_urlsafe_token(state) || !is_urlsafe_token(challenge)) {
    res.status = 400;
    return res.set_content(page("Sign in", "<p>Missing or invalid state or challenge.</p>"),
                           "text/html; charset=utf-8");
  }
  std::string email = req.get_param_value("email");
  if (email.empty()) email = context.default_user;
  // Reached with an empty text when neither the query nor the default user gives an address.
  if (email.find('@') == std::string::npos) {
    // The hidden fields carry state and challenge through the form, so submitting it calls this
    // same route again with all three values.
    const std::string form = fmt::format(
        "<form method=\"get\" action=\"/authorize\"><input type=\"hidden\" name=\"state\" "
        "value=\"{}\"><input type=\"hidden\" name=\"challenge\" value=\"{}\"><label>E-mail "
        "<input name=\"email\" type=\"email\"></label> <button>Sign in</button></form>",
        state, challenge);
    return res.set_content(page("Sign in", form), "text/html; charset=utf-8");
  }
  auto user = context.store.user_by_email(email);
  if (!user.ok()) return reply_store_error(res, user.error());
  std::string id;
  // The outer result holds an optional: the first star opens the result, the second gives the id.
  if (*user) {
    id = **user;
  } else {
    auto created = context.store.create_user(email, email.substr(0, email.find('@')));
    if (!created.ok()) return reply_store_error(res, created.error());
    id = *created;
  }
  // The challenge is stored with the code, and exchange_login_code() later wants the verifier that
  // hashes to it.
  auto code = context.store.issue_login_code(id, challenge);
  if (!code.ok()) return reply_store_error(res, code.error());
  const std::string link = fmt::format("nemlo://auth?code={}&state={}", *code, state);
  const std::string body = fmt::format(
      "<h1>Signed in as {}</h1><p>Returning to nemlo&hellip; If nothing happens, <a "
      "id=\"return\" href=\"{}\">open nemlo</a> or paste this code:</p><p><code "
      "id=\"code\">{}</code></p>",
      escape_html(email), link, *code);
  // The refresh after 0 seconds opens the link at once; the link and the code in the body remain
  // for a browser that does not follow it.
  res.set_content(page("Signed in", body,
                       fmt::format("<meta http-equiv=\"refresh\" content=\"0;url={}\">", link)),
                  "text/html; charset=utf-8");
}

// About one second of silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, mono).
std::string silent_mp3() {
  // A frame holds 144 * 128000 / 44100 = 417.96 bytes, cut to 417 for a frame without padding. It
  // lasts 1152 samples, about 26.1 ms, so 38 of them make 0.99 s.
  std::string frame(417, '\0');
  frame[0] = static_cast<char>(0xFF);
  frame[1] = static_cast<char>(0xFB);
  frame[2] = static_cast<char>(0x90);
  frame[3] = static_cast<char>(0xC0);
  std::string sound;
  for (int i = 0; i < 38; ++i) sound += frame;
  return sound;
}

}  // namespace

// The handlers keep a reference to context, so it must outlive the server. The update feed goes
// through api and so gets its prefix and wrapper, while the other routes sit directly on the
// server.
void add_web_site_routes(httplib::Server& server, Router& api, Context& context) {
  server.Get("/authorize", [&context](const httplib::Request& req, httplib::Response& res) {
    authorize(context, req, res);
  });
  for (const char* path : {"/register", "/account/settings", "/support"}) {
    // Copying the pointer is enough, since it points to a string literal that lives as long as the
    // program.
    server.Get(path, [path](const httplib::Request&, httplib::Response& res) {
      res.set_content(page(path, fmt::format("<p>The web site's page {}.</p>", path)),
                      "text/html; charset=utf-8");
    });
  }
  server.Get(R"(/files/(.+))", [](const httplib::Request&, httplib::Response& res) {
    // Built on the first request and then shared; the initialization of a local static is
    // thread-safe.
    static const std::string sound = silent_mp3();
    res.set_content(sound, "audio/mpeg");
  });

  api.get(R"(/releases/desktop/([^/]+)/([^/]+)/([^/]+))",
          [&context](const httplib::Request& req, httplib::Response& res) {
            const auto offered = context.updates.offered();
            if (!offered) {
              res.status = 204;
              return;
            }
            // The Host header is the address by which the client reached this server, port
            // included, so the package link works for that client as well.
            const std::string url =
                "http://" + req.get_header_value("Host") + "/updates/nemlo-" + offered->version;
            Json feed{{"version", offered->version},
                      {"notes", offered->notes},
                      {"pub_date", "2026-01-01T00:00:00Z"},
                      {"url", url}};
            // Without a signature the member is left out, not sent as an empty text.
            if (!offered->signature.empty()) feed["signature"] = offered->signature;
            reply_json(res, 200, feed);
          });
  server.Get(R"(/updates/nemlo-([0-9.]+))",
             [&context](const httplib::Request& req, httplib::Response& res) {
               const auto offered = context.updates.offered();
               // The version in the path must be the one offered now, so a link from an earlier
               // feed answers 404 once the offer has changed.
               if (!offered || offered->version != req.matches[1].str()) {
                 res.status = 404;
                 return;
               }
               res.set_content(offered->package, "application/octet-stream");
             });
}

}  // namespace devserver::routes

// Our scheme's answers, the navigation rule, page messages and the opener's URL rules.
#include "shell/web_content.h"

#include <gtest/gtest.h>

#include "nemlo/web_assets.h"
#include "shell/ipc.h"
#include "shell/opener.h"

namespace nemlo_lib::shell {
namespace {

// Names are compared exactly, letter case included, and the first match wins. A missing header
// gives empty text, which makes the policy check below fail as it should.
std::string header_of(const SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

// "/dict/eng" is a route of the interface, not an embedded file, yet it gets the entry page with
// status 200, with or without a query. A reload on such a route therefore works.
TEST(SchemeTest, ServesTheEntryPageAndRoutesWithTypeAndPolicy) {
  for (const char* uri : {"nemlo-app://localhost/", "nemlo-app://localhost/index.html",
                          "nemlo-app://localhost/dict/eng", "nemlo-app://localhost/dict/eng?q=a"}) {
    // Adds the URI to each failure message of this round, as the checks below do not print it.
    SCOPED_TRACE(uri);
    const SchemeResponse response = serve_scheme_request(uri);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/html; charset=utf-8");
    EXPECT_NE(response.body.find("<html"), std::string::npos);
    const std::string policy = header_of(response, "Content-Security-Policy");
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
  }
}

// Goes through the embedded table itself, so new assets are covered without a change here. The
// path is joined straight to the host, so it has to begin with "/".
TEST(SchemeTest, ServesEveryEmbeddedFileWithItsOwnType) {
  for (const nemlo::web_assets::Asset& asset : nemlo::web_assets::all()) {
    const SchemeResponse response =
        serve_scheme_request("nemlo-app://localhost" + std::string(asset.path));
    EXPECT_EQ(response.status, 200) << asset.path;
    EXPECT_EQ(response.content_type, asset.content_type) << asset.path;
    // Comparing sizes also catches a binary body cut short at a zero byte.
    EXPECT_EQ(response.body.size(), asset.size) << asset.path;
  }
}

// The origin has to match exactly: another host, an added port, a user part or another scheme each
// give 404. A missing name with a file extension also gives 404, unlike the routes above, which
// get the entry page. So does a path with a percent escape.
TEST(SchemeTest, AnswersNotFoundOffOurOriginAndForUnknownFiles) {
  for (const char* uri :
       {"nemlo-app://localhost/assets/missing.js", "nemlo-app://localhost/missing.png",
        "nemlo-app://evil/index.html", "nemlo-app://localhost:8080/index.html",
        "nemlo-app://user@localhost/index.html", "nemlo-app://localhost/assets/x%2ejs",
        "https://localhost/index.html"}) {
    EXPECT_EQ(serve_scheme_request(uri).status, 404) << uri;
  }
}

TEST(NavigationTest, KeepsOurOriginSendsWebLinksOutRefusesTheRest) {
  // The host is compared whole, so one that merely begins with "localhost" is refused, as is our
  // host with a port. Web links leave for the external browser, even to a loopback address, and
  // other schemes go nowhere.
  const std::pair<const char*, Navigation> cases[] = {
      {"nemlo-app://localhost/settings", Navigation::kAllow},
      {"nemlo-app://localhost.evil.com/", Navigation::kRefuse},
      {"nemlo-app://localhost:1/", Navigation::kRefuse},
      {"https://example.com/page", Navigation::kOpenExternal},
      {"http://127.0.0.1:47800/register", Navigation::kOpenExternal},
      {"file:///etc/passwd", Navigation::kRefuse},
      {"javascript:alert(1)", Navigation::kRefuse},
      {"about:blank", Navigation::kRefuse},
      {"data:text/html,hi", Navigation::kRefuse},
  };
  for (const auto& [uri, expected] : cases) {
    EXPECT_EQ(classify_navigation(uri), expected) << uri;
  }
}

TEST(MessageTest, AcceptsOnlyWellFormedMessagesWithThePageToken) {
  const std::string token = "t0ken";
  auto good =
      parse_message(R"({"token":"t0ken","id":7,"cmd":"get_account","args":{"a":1}})", token);
  ASSERT_TRUE(good.ok()) << good.error().message();
  EXPECT_EQ(good->id, 7);
  EXPECT_EQ(good->cmd, "get_account");
  EXPECT_EQ(good->args, nlohmann::json({{"a", 1}}));
  // Without "args" the command still gets an empty object, so its code need not tell a missing
  // field from an empty one.
  auto no_args = parse_message(R"({"token":"t0ken","id":1,"cmd":"log"})", token);
  ASSERT_TRUE(no_args.ok());
  EXPECT_EQ(no_args->args, nlohmann::json::object());

  // Each text breaks one rule and keeps to the others where it can, so a failure points at the
  // check that was lost. The token must match over its full length and in letter case.
  for (const char* bad : {
           R"({"id":1,"cmd":"x","args":{}})",                    // no token: another frame
           R"({"token":"t0keN","id":1,"cmd":"x","args":{}})",    // wrong token
           R"({"token":"t0ke","id":1,"cmd":"x","args":{}})",     // a prefix of it
           R"({"token":"t0ken0","id":1,"cmd":"x","args":{}})",   // it, and more
           R"({"token":"t0ken","id":"1","cmd":"x","args":{}})",  // id not a number
           R"({"token":"t0ken","id":1,"cmd":2,"args":{}})",      // cmd not text
           R"({"token":"t0ken","id":1,"cmd":"x","args":[1]})",   // args not an object
           R"(not json)",
       }) {
    EXPECT_FALSE(parse_message(bad, token).ok()) << bad;
  }
  EXPECT_FALSE(parse_message(R"({"token":"","id":1,"cmd":"x"})", "").ok());
}

TEST(MessageTest, AMalformedCallOfOurPageIsAnswerableAndAForeignOneIsNot) {
  const std::string token = "t0ken";
  // parse_message would refuse this call because args is 5, but token and id are good, so the
  // waiting page can still be told of the failure under id 3.
  EXPECT_EQ(answerable_id(R"({"token":"t0ken","id":3,"cmd":"x","args":5})", token), 3);
  EXPECT_EQ(answerable_id(R"({"token":"t0ken","id":4,"cmd":7})", token), 4);
  for (const char* unanswerable : {
           R"({"id":1,"cmd":"x","args":5})",                    // no token: another frame
           R"({"token":"t0keN","id":1,"cmd":"x","args":5})",    // wrong token
           R"({"token":"t0ken","id":"1","cmd":"x","args":5})",  // no id to answer
           R"([1])",
       }) {
    // Without the right token or a numeric id there is no call to reply to, so the result is empty
    // and not an error.
    EXPECT_EQ(answerable_id(unanswerable, token), std::nullopt) << unanswerable;
  }
}

TEST(ResponderTest, ARejectWithTextThatIsNotUtf8StillSettles) {
  std::vector<std::string> settled;
  Responder responder(
      1, [&settled](std::int64_t, bool, const std::string& text) { settled.push_back(text); });
  // The bytes ff and fe never occur in UTF-8, and the JSON library throws by default when it
  // writes such text. A throw here would leave the page's call without an answer.
  EXPECT_NO_THROW(responder.reject("cannot open \"/tmp/\xff\xfe\": no such file"));
  ASSERT_EQ(settled.size(), 1u);
  // The sink receives JSON text, so it is parsed back first. Each bad byte has become one U+FFFD:
  // two bytes in, two characters out.
  EXPECT_EQ(nlohmann::json::parse(settled[0]), "cannot open \"/tmp/\ufffd\ufffd\": no such file");
}

TEST(ResponderTest, SettlesOnceAndRejectsWhenDroppedUnsettled) {
  std::vector<std::tuple<std::int64_t, bool, nlohmann::json>> settled;
  // The sink records id, outcome and parsed value, so the test can check both the number of
  // replies and what they say.
  const ReplySink sink = [&settled](std::int64_t id, bool ok, const std::string& text) {
    settled.emplace_back(id, ok, nlohmann::json::parse(text));
  };
  {
    Responder responder(1, sink);
    // Copies share one settled state: after the copy resolves, the reject through the original
    // does nothing, and neither does the end of the scope.
    Responder copy = responder;
    copy.resolve({{"x", 1}});
    responder.reject("late");
  }
  { Responder forgotten(2, sink); }
  // Two calls, two replies: the resolve for id 1, and for id 2 the reject sent when its responder
  // went away unused.
  ASSERT_EQ(settled.size(), 2u);
  EXPECT_EQ(settled[0], std::make_tuple(std::int64_t{1}, true, nlohmann::json({{"x", 1}})));
  EXPECT_EQ(std::get<0>(settled[1]), 2);
  EXPECT_FALSE(std::get<1>(settled[1]));
  // Only the kind of value is checked, so the wording of the message can change freely.
  EXPECT_TRUE(std::get<2>(settled[1]).is_string());
}

// Plain http passes for the loopback address but not for another host, whereas https is open to
// other hosts.
TEST(OpenerTest, OpensHttpsAndLoopbackHttpOnly) {
  EXPECT_TRUE(check_openable("https://example.com/x").ok());
  EXPECT_TRUE(check_openable("http://127.0.0.1:47800/authorize").ok());  // development build
  // The last two have no scheme at all. One that starts with "-" could be read as an option by a
  // program that receives it as an argument.
  for (const char* url : {"http://example.com/", "file:///etc/passwd", "javascript:alert(1)",
                          "nemlo-app://localhost/", "mailto:a@b.c", "-n", "relative/path"}) {
    EXPECT_FALSE(check_openable(url).ok()) << url;
  }
}

TEST(OpenerTest, WebSitePathsStayOnTheSite) {
  // The base has no slash at its end and the path is appended as it is, so the path has to bring
  // its own.
  const std::string base = "https://site.example";
  EXPECT_EQ(*web_site_url(base, ""), "https://site.example");
  EXPECT_EQ(*web_site_url(base, "/support"), "https://site.example/support");
  EXPECT_EQ(*web_site_url(base, "/account/settings?tab=1"),
            "https://site.example/account/settings?tab=1");
  // Joined to the base, "@evil.example" would turn our host into a user name, ".evil.example"
  // would lengthen the host and ":8443/x" would change the port. "//evil.example/x" is refused
  // although the joined URL would keep our host.
  for (const char* path :
       {"//evil.example/x", "@evil.example", ".evil.example", "support", ":8443/x", "\\evil"}) {
    auto joined = web_site_url(base, path);
    EXPECT_FALSE(joined.ok()) << path;
  }
  // With a port in the base, the joined text would read ":8443:1/x", which has no valid port.
  EXPECT_FALSE(web_site_url("https://site.example:8443", ":1/x").ok());
}

}  // namespace
}  // namespace nemlo_lib::shell

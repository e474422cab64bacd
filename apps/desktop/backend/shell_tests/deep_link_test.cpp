// Deep links: the route of a link, the logged form without the query, the query parameters, and
// what the handler does with a link (an event, or the sign-in completion for "auth").
#include "shell/deep_link.h"

#include <gtest/gtest.h>

#include "modes/gui/setup.h"

namespace nemlo_lib::shell {
namespace {

// With "//" the host becomes the first segment after a slash, so entry plus /42 gives /entry/42.
// Without it the path is taken as written, hence no leading slash for nemlo:settings/shortcuts.
// Query and fragment are dropped, and the scheme matches in either case.
TEST(DeepLinkTest, RoutesFromHostAndPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"nemlo://settings", "/settings"},
      {"nemlo://settings/", "/settings/"},
      {"nemlo://entry/42", "/entry/42"},
      {"nemlo://entry/42?x=1#top", "/entry/42"},
      {"nemlo:settings/shortcuts", "settings/shortcuts"},
      {"nemlo:/cards/abc", "/cards/abc"},
      {"NEMLO://settings", "/settings"},
  };
  for (const auto& [url, route] : cases) {
    auto link = parse_deep_link(url);
    ASSERT_TRUE(link.ok()) << url;
    EXPECT_EQ(route_of(*link), route) << url;
  }
  EXPECT_FALSE(parse_deep_link("https://settings").ok());
  // The bracket opens an IPv6 host that is not closed, so the right scheme alone is not enough.
  EXPECT_FALSE(parse_deep_link("nemlo://[::1").ok());
}

TEST(DeepLinkTest, LoggedFormsNeverCarryTheQuery) {
  auto link = parse_deep_link("nemlo://auth?code=SECRET&state=S#frag");
  ASSERT_TRUE(link.ok());
  EXPECT_EQ(without_query(*link), "nemlo://auth#frag");
  EXPECT_EQ(redact_argument("nemlo://auth?code=SECRET"), "nemlo://auth");
  EXPECT_EQ(redact_argument("nemlo://a b?code=SECRET"), "nemlo://a b");
  // GLib refuses this one, so the form is cut by hand.
  ASSERT_FALSE(parse_deep_link("nemlo://a%zz?code=SECRET").ok());
  EXPECT_EQ(redact_argument("nemlo://a%zz?code=SECRET"), "nemlo://a%zz");
  EXPECT_EQ(redact_argument("NEMLO:auth?code=SECRET&state=S"), "nemlo:auth");
  EXPECT_EQ(redact_argument("/usr/bin/nemlo"), "/usr/bin/nemlo");
}

// Plus signs turn into spaces before percent escapes are decoded, or %2B would end up as a space
// too: a%2Bb+c gives "a+b c". A name without "=" is present with an empty value.
TEST(DeepLinkTest, QueryDecodesAsFormParametersLastValueWins) {
  auto link = parse_deep_link("nemlo://auth?code=a%2Bb+c&state=1&state=2&empty=&flag");
  ASSERT_TRUE(link.ok());
  const auto params = query_params(*link);
  EXPECT_EQ(params.at("code"), "a+b c");
  EXPECT_EQ(params.at("state"), "2");
  EXPECT_EQ(params.at("empty"), "");
  EXPECT_EQ(params.at("flag"), "");
  EXPECT_TRUE(query_params(*parse_deep_link("nemlo://auth")).empty());
}

TEST(DeepLinkTest, AuthLinksMakeNoEventOthersCarryUrlAndRoute) {
  // Schemes and hosts compare in any letter case; a link without "//" has the route as its path.
  for (const char* url :
       {"nemlo://auth/x?code=1", "nemlo://auth?code=1&state=2", "nemlo://AUTH?code=1&state=2",
        "Nemlo://Auth/?code=1", "nemlo:auth?code=1", "nemlo:/AUTH?code=1", "nemlo:auth/x?code=1"}) {
    auto link = parse_deep_link(url);
    ASSERT_TRUE(link.ok()) << url;
    EXPECT_FALSE(modes::gui::setup::deep_link_payload(*link)) << url;
  }
  for (const char* url : {"nemlo://authors", "nemlo://open/auth", "nemlo:aut", "nemlo://"}) {
    auto link = parse_deep_link(url);
    ASSERT_TRUE(link.ok()) << url;
    EXPECT_TRUE(modes::gui::setup::deep_link_payload(*link)) << url;
  }
  auto payload = modes::gui::setup::deep_link_payload(*parse_deep_link("nemlo://settings"));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->to_json().dump(), R"({"url":"nemlo://settings","path":"/settings"})");
}

TEST(DeepLinkTest, ArgumentsYieldTheirLinksInOrder) {
  // A link needs the scheme but not the slashes, so nemlo:b is kept while the flag and the bare
  // word are left out.
  EXPECT_EQ(deep_links_in({"--flag", "nemlo://a", "x", "nemlo:b"}),
            (std::vector<std::string>{"nemlo://a", "nemlo:b"}));
}

}  // namespace
}  // namespace nemlo_lib::shell

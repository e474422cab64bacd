// The pending sign-in (replace, constant-time match, expiry) and the PKCE texts.
#include "modes/gui/sign_in.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/sha.h>

#include "common/base64.h"
#include "darurored/endpoints.h"
#include "darurored/testing.h"
#include "devserver/server.h"
#include "modes/gui/mod.h"

namespace nemlo_lib::modes::gui {
namespace {

using Clock = PendingLoginState::Clock;

// 43 is the length of 32 bytes in unpadded Base64: ten groups of 3 bytes make 40 characters and
// the last 2 bytes make 3.
TEST(PkceTest, RandomTextsAreUrlSafeAnd43Long) {
  const std::string a = random_urlsafe();
  const std::string b = random_urlsafe();
  EXPECT_EQ(a.size(), 43u);
  EXPECT_NE(a, b);
  // npos means that no character falls outside the set. It has "-" and "_" where plain Base64 has
  // "+" and "/", and no "=", so the text can stand in a query without escaping.
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
}

TEST(PkceTest, ChallengeIsUnpaddedUrlSafeSha256) {
  // The published S256 example pair.
  EXPECT_EQ(challenge_of("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_EQ(authorize_url("http://h", "S", "C"), "http://h/authorize?state=S&challenge=C");
}

// The text between `before` and the next `after` in `text`, or "".
std::string between(const std::string& text, std::string_view before, std::string_view after) {
  // With "a=S&b", "a=" and "&", start is 0, from is 2 and the result is "S". When `after` does not
  // follow, find gives npos and the count is larger than what is left, so substr returns the rest
  // of the text.
  const auto start = text.find(before);
  if (start == std::string::npos) return {};
  const auto from = start + before.size();
  return text.substr(from, text.find(after, from) - from);
}

TEST(PkceTest, TheAuthorizePageGetsTheChallengeOfThePendingVerifierAndTheBackendAcceptsThePair) {
  devserver::Options options;
  options.default_user = "pkce@example.com";
  auto server = devserver::Server::start(options);
  // The streamed part is evaluated only when the assertion fails, so error() is not asked of a
  // good result.
  ASSERT_TRUE(server.ok()) << server.error().chain();
  // The exchange calls below take no address, so the test server's has to be set before them. The
  // last line of the test takes the override back.
  darurored::testing::set_api_url((*server)->api_url());

  PendingLoginState pending;
  const std::string url = begin_browser_login(pending, (*server)->origin());
  // The URL carries only the challenge, so the verifier has to be read from the pending sign-in
  // that begin_browser_login filled.
  const std::optional<std::string> verifier = pending.verifier();
  ASSERT_TRUE(verifier);
  // S256 worked out here, apart from the code under test.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier->data()), verifier->size(), digest);
  std::string expected = common::base64::encode_url(common::ByteView(digest, sizeof digest));
  while (expected.ends_with('=')) expected.pop_back();
  // The added "&" gives the value an end mark even when the challenge is the last parameter.
  EXPECT_EQ(between(url + "&", "challenge=", "&"), expected) << url;

  // The backend's sign-in page issues a code bound to that challenge; only the pair signs in.
  httplib::Client browser("127.0.0.1", (*server)->port());
  // The client already holds host and port, so the origin is cut off the URL and only path and
  // query are requested. A failed request gives an empty code.
  const auto issue_code = [&] {
    auto page = browser.Get(url.substr((*server)->origin().size()));
    return page ? between(page->body, "id=\"code\">", "<") : std::string();
  };
  const std::string refused = issue_code();
  ASSERT_FALSE(refused.empty());
  EXPECT_FALSE(darurored::exchange_login_code(refused, "another-verifier").ok());
  // A second code is fetched for the right verifier, so this result does not depend on what the
  // refused exchange did to the first code.
  auto session = darurored::exchange_login_code(issue_code(), *verifier);
  EXPECT_TRUE(session.ok()) << session.error().chain();
  darurored::testing::set_api_url(std::nullopt);
}

// One fixed `now` goes into each call, so expiry plays no part and only the state text decides.
TEST(PendingLoginTest, OnlyTheNewestExactStateMatchesOnce) {
  PendingLoginState pending;
  const auto now = Clock::now();
  pending.replace({"first", "v1"}, now);
  pending.replace({"SecondState", "v2"}, now);
  EXPECT_FALSE(pending.take_matching("first", now));        // replaced
  EXPECT_FALSE(pending.take_matching("secondstate", now));  // letter case counts
  EXPECT_FALSE(pending.take_matching("SecondStat", now));
  EXPECT_EQ(pending.verifier(now), "v2");  // refusals leave it pending
  auto taken = pending.take_matching("SecondState", now);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->verifier, "v2");
  // take_matching empties the slot on a match, while verifier() above only looked at it.
  EXPECT_FALSE(pending.take_matching("SecondState", now));  // consumed
  EXPECT_FALSE(pending.verifier(now));
}

// Times are passed in, so nothing has to sleep. The limit itself is already too late: 14 minutes
// still gives the verifier, exactly 15 gives none.
TEST(PendingLoginTest, ExpiresAfterFifteenMinutes) {
  PendingLoginState pending;
  const auto made = Clock::now();
  pending.replace({"s", "v"}, made);
  EXPECT_EQ(pending.verifier(made + std::chrono::minutes(14)), "v");
  EXPECT_FALSE(pending.verifier(made + std::chrono::minutes(15)));
  EXPECT_FALSE(pending.take_matching("s", made + std::chrono::minutes(15)));
  // Stored and asked for at the same instant, so expiry cannot be the reason for the refusal;
  // clear() must be.
  pending.replace({"s", "v"}, made);
  pending.clear();
  EXPECT_FALSE(pending.take_matching("s", made));
}

}  // namespace
}  // namespace nemlo_lib::modes::gui

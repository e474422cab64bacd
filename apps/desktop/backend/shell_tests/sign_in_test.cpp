// The pending sign-in (replace, constant-time match, expiry) and the PKCE texts.
#include "modes/gui/sign_in.h"

#include <gtest/gtest.h>

#include "modes/gui/mod.h"

namespace nemlo_lib::modes::gui {
namespace {

using Clock = PendingLoginState::Clock;

// Calls the sign-in helpers directly and compares their results with fixed texts. The
// pending-login tests pass each time point in as an argument, so fifteen minutes go by without
// sleeping. A state goes in through replace, can be read with verifier as often as needed, and
// leaves through take_matching or clear.
TEST(PkceTest, RandomTextsAreUrlSafeAnd43Long) {
  const std::string a = random_urlsafe();
  const std::string b = random_urlsafe();
  // 43 characters is what 32 bytes take in base64 without padding.
  EXPECT_EQ(a.size(), 43u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
}

TEST(PkceTest, ChallengeIsUnpaddedUrlSafeSha256) {
  // The published S256 example pair.
  EXPECT_EQ(challenge_of("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_EQ(authorize_url("http://h", "S", "C"), "http://h/authorize?state=S&challenge=C");
}

TEST(PendingLoginTest, OnlyTheNewestExactStateMatchesOnce) {
  PendingLoginState pending;
  const auto now = Clock::now();
  pending.replace({"first", "v1"}, now);
  pending.replace({"SecondState", "v2"}, now);
  EXPECT_FALSE(pending.take_matching("first", now));        // replaced
  EXPECT_FALSE(pending.take_matching("secondstate", now));  // letter case counts
  // A correct prefix is refused too: one missing character is enough.
  EXPECT_FALSE(pending.take_matching("SecondStat", now));
  EXPECT_EQ(pending.verifier(now), "v2");  // refusals leave it pending
  auto taken = pending.take_matching("SecondState", now);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->verifier, "v2");
  EXPECT_FALSE(pending.take_matching("SecondState", now));  // consumed
  EXPECT_FALSE(pending.verifier(now));
}

TEST(PendingLoginTest, ExpiresAfterFifteenMinutes) {
  PendingLoginState pending;
  const auto made = Clock::now();
  pending.replace({"s", "v"}, made);
  EXPECT_EQ(pending.verifier(made + std::chrono::minutes(14)), "v");
  // The limit itself counts as expired: 14 minutes still answers, exactly 15 does not.
  EXPECT_FALSE(pending.verifier(made + std::chrono::minutes(15)));
  EXPECT_FALSE(pending.take_matching("s", made + std::chrono::minutes(15)));
  // A new replace starts afresh after an expiry, so the last refusal comes from clear and not from
  // age.
  pending.replace({"s", "v"}, made);
  pending.clear();
  EXPECT_FALSE(pending.take_matching("s", made));
}

}  // namespace
}  // namespace nemlo_lib::modes::gui

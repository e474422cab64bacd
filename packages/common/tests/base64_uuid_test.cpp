// Base64 against RFC 4648's vectors and its strictness; UUID text forms.
#include <gtest/gtest.h>

#include <set>

#include "common/base64.h"
#include "common/uuid.h"

namespace {

// Checks the padded and URL forms of base64 in both directions, then the refusals of each decoder,
// then UUID parsing, formatting and generation. Refused inputs are near misses of valid ones, so
// each list marks the edge of what a reader accepts.
TEST(Base64, Rfc4648Vectors) {
  const std::vector<std::pair<std::string, std::string>> vectors = {{"", ""},
                                                                    {"f", "Zg=="},
                                                                    {"fo", "Zm8="},
                                                                    {"foo", "Zm9v"},
                                                                    {"foob", "Zm9vYg=="},
                                                                    {"fooba", "Zm9vYmE="},
                                                                    {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(common::base64::encode(common::as_bytes(plain)), encoded);
    EXPECT_EQ(common::as_text(*common::base64::decode(encoded)), plain);
    // Without padding, find returns npos and substr keeps the whole text, so "Zm9v" stays as it is
    // while "Zg==" becomes "Zg".
    std::string unpadded = encoded.substr(0, encoded.find('='));
    EXPECT_EQ(common::base64::encode_url(common::as_bytes(plain)), unpadded);
    EXPECT_EQ(common::as_text(*common::base64::decode_url(unpadded)), plain);
  }
  // These bytes split into the six-bit values 62, 63, 62, 63, the two places where the alphabets
  // differ.
  const common::Bytes high = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(common::base64::encode(high), "+/+/");
  EXPECT_EQ(common::base64::encode_url(high), "-_-_");
}

TEST(Base64, DecodingIsStrict) {
  // "Zh==" has the right shape, but h is 33, binary 100001, and one byte uses only its top two
  // bits; the leftover 1 must be refused. "-_-_" belongs to the URL alphabet.
  for (const char* bad :
       {"Zg", "Zg=", "Zh==", "Zm9v\n", "Zm 9v", "Zm9v====", "=Zm9", "Z===", "-_-_", "Zm9v Zg=="}) {
    EXPECT_FALSE(common::base64::decode(bad).ok()) << bad;
  }
  for (const char* bad : {"Zg==", "+/+/", "Z", "Zh"}) {
    EXPECT_FALSE(common::base64::decode_url(bad).ok()) << bad;
  }
}

TEST(Uuid, TextFormsAndVersion4) {
  auto parsed = common::Uuid::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->to_string(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_TRUE(common::is_canonical_uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
  EXPECT_FALSE(common::is_canonical_uuid("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
  // The text ending in a hyphen has the required 36 characters, so it is the missing hyphen at
  // offset 23 that fails it.
  for (const char* bad :
       {"", "6ba7b8109dad11d180b400c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430c",
        "6ba7b810-9dad-11d1-80b4-00c04fd430cg", "6BA7B810-9DAD-11D1-80B4-00C04FD430CG",
        "6BA7B810-9DAD-11D1-80B4-00C04FD43GC8", "6ba7b810-9dad-11d1-80b400c04fd430c8-",
        "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"}) {
    EXPECT_FALSE(common::Uuid::parse(bad)) << bad;
  }
  EXPECT_TRUE(common::Uuid::parse("00000000-0000-0000-0000-000000000000")->is_nil());

  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string text = common::new_uuid_text();
    EXPECT_TRUE(common::is_canonical_uuid(text));
    // Offsets 14 and 19 are the first digits of bytes 6 and 8, which hold the version and the
    // variant.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace

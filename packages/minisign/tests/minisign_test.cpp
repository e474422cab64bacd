// minisign signatures: our own signatures verify and return the trusted comment; tampered,
// truncated, foreign and malformed ones do not; public keys read in every form a build carries.
#include "minisign/minisign.h"

#include <gtest/gtest.h>

#include "common/base64.h"

namespace minisign {
namespace {

struct Keys {
  SecretKey secret = *generate();
  PublicKey key = *public_of(secret);
};

TEST(MinisignTest, VerifiesItsOwnSignaturesAndReturnsTheTrustedComment) {
  Keys keys;
  const std::string data = "package bytes\n";
  auto signature = sign(keys.secret, data, "timestamp:1\tversion:9.9.9");
  ASSERT_TRUE(signature.ok());
  auto trusted = verify(keys.key, data, *signature);
  ASSERT_TRUE(trusted.ok()) << trusted.error().message();
  EXPECT_EQ(*trusted, "timestamp:1\tversion:9.9.9");
}

TEST(MinisignTest, RefusesTamperedTruncatedForeignAndMalformedSignatures) {
  Keys keys;
  Keys other;
  const std::string data = "package bytes\n";
  const std::string signature = *sign(keys.secret, data, "version:1.0.0");
  std::string comment_changed = signature;
  comment_changed.replace(comment_changed.find("version:1.0.0"), 13, "version:9.0.0");
  EXPECT_FALSE(verify(keys.key, data + "x", signature).ok());
  EXPECT_FALSE(verify(keys.key, data.substr(0, 5), signature).ok());
  EXPECT_FALSE(verify(other.key, data, signature).ok());
  EXPECT_FALSE(verify(keys.key, data, comment_changed).ok());
  EXPECT_FALSE(verify(keys.key, data, "").ok());
  EXPECT_FALSE(verify(keys.key, data, signature.substr(0, signature.size() / 2)).ok());
  // Another key with the same id still fails: the signature itself is checked.
  other.key.key_id = keys.key.key_id;
  EXPECT_FALSE(verify(other.key, data, signature).ok());
}

TEST(MinisignTest, ReadsPublicKeysInEveryCarriedForm) {
  Keys keys;
  const std::string file = public_key_file(keys.key);
  const std::string line = file.substr(file.find('\n') + 1, 56);
  for (const std::string& form : {file, line, common::base64::encode(common::as_bytes(file))}) {
    auto parsed = parse_public_key(form);
    ASSERT_TRUE(parsed.ok()) << form;
    EXPECT_EQ(parsed->key, keys.key.key);
    EXPECT_EQ(parsed->key_id, keys.key.key_id);
  }
  EXPECT_EQ(common::base64::encode(common::as_bytes(file)).size(), 152u);
  EXPECT_FALSE(parse_public_key("bm90IGEga2V5").ok());
  auto round = parse_secret_key_file(secret_key_file(keys.secret));
  ASSERT_TRUE(round.ok());
  EXPECT_EQ(round->seed, keys.secret.seed);
}

}  // namespace
}  // namespace minisign

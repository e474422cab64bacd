// The payload cipher against RFC 8439 and against payloads made by an independent implementation;
// the streaming decryptor under every kind of chunking and every kind of damage.
#include "cipher_utils/cipher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "nemlo/build_settings.h"

namespace {

using common::Bytes;
using common::ByteView;

// Turns each pair of hex digits into one byte, so "d31a" gives 0xd3, 0x1a. The loop needs a full
// pair, so a trailing odd digit is dropped, and empty text gives no bytes. std::stoi throws if a
// pair does not start with a number.
Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The payload is framed as encrypt() frames it, with the nonce in front and the tag at the end, so
// it can go to decrypt() and the Decryptor as it stands.
struct Vector {
  Bytes plaintext;
  Bytes payload;
};

struct Vectors {
  Bytes key;
  std::vector<Vector> list;
};

// Parses the vector file on the first call and keeps the result in a function-local static, so the
// returned reference stays valid for later callers. A file that cannot be read makes the JSON
// parser throw.
const Vectors& independent_vectors() {
  static const Vectors vectors = [] {
    std::ifstream in(std::string(NEMLO_TEST_DATA_DIR) + "/vectors.json");
    nlohmann::json doc = nlohmann::json::parse(in);
    Vectors v;
    v.key = common::base64::decode(doc["key"].get<std::string>()).value();
    for (const auto& item : doc["vectors"]) {
      v.list.push_back(
          {hex(item["plaintext"].get<std::string>()), hex(item["payload"].get<std::string>())});
    }
    return v;
  }();
  return vectors;
}

// Feeds `payload` in chunks of the given sizes (cycled) and returns what the sink received.
common::Result<Bytes> stream(ByteView payload, const std::vector<std::size_t>& sizes,
                             std::optional<Bytes> key = std::nullopt) {
  // Without a key the decryptor falls back to the built-in one, which is what payloads made by
  // encrypt() need.
  cipher_utils::Decryptor decryptor =
      key ? cipher_utils::Decryptor(common::SecretBytes(*key)) : cipher_utils::Decryptor();
  Bytes out;
  cipher_utils::UnauthenticatedSink sink = [&out](ByteView plain) {
    out.insert(out.end(), plain.begin(), plain.end());
    return common::ok();
  };
  std::size_t at = 0;
  // The sizes must not be empty or all zero, or the loop could not advance; a single 0 among
  // others feeds an empty chunk. An empty payload skips the loop, so only finish() judges it.
  for (std::size_t i = 0; at < payload.size(); ++i) {
    std::size_t n = std::min(sizes[i % sizes.size()], payload.size() - at);
    NEMLO_TRY(decryptor.update(payload.subspan(at, n), sink));
    at += n;
  }
  // finish() is callable on an rvalue only, hence the move. The collected bytes are returned only
  // after the tag has verified; on failure the caller gets the error alone.
  NEMLO_TRY(std::move(decryptor).finish());
  return out;
}

TEST(Cipher, Rfc8439AeadVector) {
  // RFC 8439, section 2.8.2.
  Bytes key = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  Bytes nonce = hex("070000004041424344454647");
  Bytes aad = hex("50515253c0c1c2c3c4c5c6c7");
  std::string text =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  // The last literal is the 16-byte tag, which seal() appends directly to the ciphertext; the
  // nonce is not part of this text.
  Bytes expected =
      hex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69"
          "da92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad67594"
          "5585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"
          "1ae10b594f09e26a7e902ecbd0600691");
  auto sealed = cipher_utils::seal(key, nonce, aad, common::as_bytes(text));
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(*sealed, expected);
  auto opened = cipher_utils::open(key, nonce, aad, expected);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(common::as_text(*opened), text);
  // One flipped ciphertext bit must make open() fail as a whole instead of returning altered text.
  expected[3] ^= 1;
  EXPECT_FALSE(cipher_utils::open(key, nonce, aad, expected).ok());
}

TEST(Cipher, IndependentPayloadsDecryptOneShotAndStreamed) {
  const Vectors& v = independent_vectors();
  for (const Vector& vector : v.list) {
    SCOPED_TRACE(vector.plaintext.size());
    // Keyed explicitly, so that the vectors hold whatever key this build carries.
    auto streamed = stream(vector.payload, {7}, v.key);
    ASSERT_TRUE(streamed.ok()) << streamed.error().chain();
    EXPECT_EQ(*streamed, vector.plaintext);
    // decrypt() takes no key and uses the built-in one, so this half can only hold in a build
    // whose key matches the vector file's.
    if (nemlo::build::kDevelopmentBuild) {
      auto plain = cipher_utils::decrypt(vector.payload);
      ASSERT_TRUE(plain.ok());
      EXPECT_EQ(*plain, vector.plaintext);
    }
  }
}

TEST(Cipher, RoundTripUsesFreshNonces) {
  Bytes plain = common::to_bytes("the same text twice");
  auto a = cipher_utils::encrypt(plain);
  auto b = cipher_utils::encrypt(plain);
  ASSERT_TRUE(a.ok() && b.ok());
  // 12 bytes of nonce plus 16 of tag: the 19-byte text becomes 47 bytes.
  EXPECT_EQ(a->size(), plain.size() + 28);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*cipher_utils::decrypt(*a), plain);
  EXPECT_EQ(*cipher_utils::decrypt(*b), plain);

  auto empty = cipher_utils::encrypt({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->size(), 28u);
  EXPECT_TRUE(cipher_utils::decrypt(*empty)->empty());
  // The 28 bytes are used up by starting the stream: the nonce keys the cipher and the other 16
  // are held back as the tag. Nothing is left to decrypt, so update() returns before reaching the
  // sink, yet finish() still verifies the tag.
  int sink_calls = 0;
  cipher_utils::Decryptor decryptor;
  ASSERT_TRUE(decryptor.update(*empty, [&](ByteView) {
    ++sink_calls;
    return common::ok();
  }));
  EXPECT_TRUE(std::move(decryptor).finish().ok());
  EXPECT_EQ(sink_calls, 0);
}

TEST(Cipher, StreamGivesTheSamePlaintextForEveryChunking) {
  Bytes plain(5000);
  // The pattern repeats only every 256 bytes, so bytes lost, doubled or swapped between steps show
  // up in the comparison.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 31);
  Bytes payload = *cipher_utils::encrypt(plain);
  // 1-byte chunks; chunks that split the nonce (5), a 16-byte block (13), a 64-byte keystream
  // block (63, 65); uneven mixes; one chunk; an empty chunk between others.
  const std::vector<std::vector<std::size_t>> chunkings = {
      {1}, {5}, {13}, {63}, {65}, {11, 1, 40, 0, 3}, {payload.size()}, {27, 1, 4096}};
  // With {27, 1, 4096} the first chunk leaves the stream one byte short of starting, the second
  // starts it without output, and the third yields 4096 bytes: the 16 held ones and 4080 of its
  // own.
  for (const auto& sizes : chunkings) {
    SCOPED_TRACE(sizes.front());
    auto out = stream(payload, sizes);
    ASSERT_TRUE(out.ok()) << out.error().chain();
    EXPECT_EQ(*out, plain);
  }
}

TEST(Cipher, StreamHandsOnAllButTheHeldBytesAfterEveryStep) {
  // Steps around the 12-byte nonce, the 28 bytes before the first step, the 16 held bytes and a
  // 64-byte keystream block, on payloads that end on either side of those boundaries.
  const std::vector<std::vector<std::size_t>> chunkings = {
      {15}, {16}, {17}, {27}, {28}, {29}, {12, 16}, {28, 15, 17}, {29, 1, 16}, {64}, {65536}};
  // In {28, 15, 17} the 15-byte step is shorter than the held bytes, so one old byte stays held
  // and moves to the front before the 15 new ones.
  for (std::size_t plain_size : {0, 1, 15, 16, 17, 63, 64, 65, 1000}) {
    Bytes plain(plain_size);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const Bytes payload = *cipher_utils::encrypt(plain);
    for (const auto& sizes : chunkings) {
      SCOPED_TRACE(testing::Message() << plain_size << " bytes in steps of " << sizes.front());
      cipher_utils::Decryptor decryptor;
      Bytes out;
      const cipher_utils::UnauthenticatedSink sink = [&out](ByteView step) {
        out.insert(out.end(), step.begin(), step.end());
        return common::ok();
      };
      std::size_t fed = 0;
      for (std::size_t i = 0; fed < payload.size(); ++i) {
        const std::size_t n = std::min(sizes[i % sizes.size()], payload.size() - fed);
        ASSERT_TRUE(decryptor.update(ByteView(payload).subspan(fed, n), sink));
        fed += n;
        // Everything but the nonce and the last 16 bytes received is decrypted at once.
        const std::size_t due = fed > cipher_utils::kOverhead ? fed - cipher_utils::kOverhead : 0;
        // For 17 plaintext bytes the payload has 45. Steps of 29 give 1 byte after the first step
        // and, with the remaining 16 fed, all 17 after the second. This check also keeps the
        // comparison below from reading past the end of the plaintext.
        ASSERT_EQ(out.size(), due);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
      }
      EXPECT_TRUE(std::move(decryptor).finish().ok());
    }
  }
}

TEST(Cipher, DamageAndTruncationFailWithTheirTexts) {
  Bytes payload = *cipher_utils::encrypt(common::to_bytes("a payload long enough to damage"));
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* stream_error;
  };
  // The payload has 59 bytes. One byte short leaves 58, enough to start the stream, so the last 16
  // are taken as a tag that cannot match: an authentication failure, not a truncation. At 27 bytes
  // the cipher is never keyed, and that is what finish() reports as truncated.
  const std::vector<Case> cases = {
      {"nonce", [](Bytes& p) { p[0] ^= 1; }, "encrypted payload failed authentication"},
      {"ciphertext", [](Bytes& p) { p[12] ^= 0x80; }, "encrypted payload failed authentication"},
      {"tag", [](Bytes& p) { p.back() ^= 1; }, "encrypted payload failed authentication"},
      {"one byte short", [](Bytes& p) { p.pop_back(); }, "encrypted payload failed authentication"},
      {"27 bytes", [](Bytes& p) { p.resize(27); }, "encrypted payload is truncated"},
      {"nothing", [](Bytes& p) { p.clear(); }, "encrypted payload is truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = payload;
    c.damage(damaged);
    auto one_shot = cipher_utils::decrypt(damaged);
    ASSERT_FALSE(one_shot.ok());
    EXPECT_EQ(one_shot.error().message(), "Error");
    // Chunks of 1 feed the stream byte by byte, while 64 exceeds every damaged payload here and
    // passes it in one update.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{64}}) {
      auto streamed = stream(damaged, {chunk});
      ASSERT_FALSE(streamed.ok());
      EXPECT_EQ(streamed.error().message(), c.stream_error);
    }
  }
  // Five bytes fail decrypt()'s own nonce check; 20 pass it but leave 8 for open(), less than a
  // tag.
  EXPECT_EQ(cipher_utils::decrypt(Bytes(5)).error().message(), "Error");
  EXPECT_EQ(cipher_utils::decrypt(Bytes(20)).error().message(), "Error");
}

TEST(Cipher, SinkErrorIsReturnedUnchanged) {
  Bytes payload = *cipher_utils::encrypt(Bytes(100, 1));
  cipher_utils::Decryptor decryptor;
  // Of the 128 bytes, 28 start the stream and 100 are decrypted, so the sink does run within this
  // single update.
  auto status = decryptor.update(
      payload, [](ByteView) { return common::Status(common::Error("disk full")); });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(), "disk full");
}

TEST(Cipher, BuiltInKeyIsThirtyTwoBytes) {
  auto key = cipher_utils::key();
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->size(), 32u);
}

}  // namespace

// minisign signatures on OpenSSL's Ed25519 and BLAKE2b-512. Verification reads the signature file
// strictly (four lines, known algorithm, matching key id) and checks both signatures before it
// returns the trusted comment.
#include "minisign/minisign.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <vector>

#include "common/base64.h"

namespace minisign {

namespace {

// Converts keys and signatures between bytes and their text forms, and leaves the cryptography to
// small wrappers over OpenSSL. The binary records share one layout, a two-byte tag and an 8-byte
// key id before the payload, which gives 2+8+32 = 42 bytes for a public key and 2+8+64 = 74 for a
// signature. sign() and verify() must build the same two messages, the digest of the data and the
// raw signature followed by the trusted comment, or nothing signed here would verify. No state is
// kept between calls.
constexpr std::string_view kUntrusted = "untrusted comment: ";
// The trailing space belongs to the prefix: verify() cuts off exactly this many characters, and
// the rest is the text that was signed.
constexpr std::string_view kTrusted = "trusted comment: ";

// Lets every early return below release its OpenSSL object. unique_ptr does not call the deleter
// for null, so a failed creation needs no special case.
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using ContextPtr = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.remove_prefix(1);
  return text;
}

// Accepts both "\n" and "\r\n" endings. Blank lines at the end are dropped but those in between
// are kept, since callers count lines: "a\r\n\nb\n\n" gives "a", "" and "b". The views point into
// the argument.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // The last line may lack a line break. Without this exit, end + 1 would wrap round to 0,
    // nothing would be removed and the loop would not end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

common::Result<std::vector<std::uint8_t>> blake2b512(std::string_view data) {
  std::vector<std::uint8_t> digest(64);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr) !=
          1 ||
      length != 64) {
    return common::Error("BLAKE2b-512 failed");
  }
  return digest;
}

// A setup failure gives false just like a signature that does not match, so an OpenSSL error
// cannot pass as a valid signature.
bool ed25519_verify(const PublicKey& key, common::ByteView message, common::ByteView signature) {
  KeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), 32));
  ContextPtr context(EVP_MD_CTX_new());
  if (!pkey || !context) return false;
  // The digest argument stays null because Ed25519 does its own hashing and OpenSSL rejects a
  // digest chosen here.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Compared with 1 explicitly, since OpenSSL may report an error as a negative number, which
  // would count as true.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

// Ed25519 signatures are deterministic, so the same seed and message give the same 64 bytes each
// time.
common::Result<std::vector<std::uint8_t>> ed25519_sign(const SecretKey& secret,
                                                       common::ByteView message) {
  KeyPtr pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.seed.data(), 32));
  ContextPtr context(EVP_MD_CTX_new());
  if (!pkey || !context ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return common::Error("cannot set up Ed25519 signing");
  }
  std::vector<std::uint8_t> signature(64);
  // Goes in as the size of the buffer and comes back as the number of bytes written.
  std::size_t length = signature.size();
  if (EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) !=
          1 ||
      length != 64) {
    return common::Error("Ed25519 signing failed");
  }
  return signature;
}

// Bytes 0 and 1 are the tag, 2 to 9 the key id and 10 to 41 the key. The size is tested first so
// that the indexing and the fixed offsets stay in range.
common::Result<PublicKey> key_from_bytes(const common::Bytes& bytes) {
  if (bytes.size() != 42 || bytes[0] != 'E' || bytes[1] != 'd') {
    return common::Error("not a minisign Ed25519 public key");
  }
  PublicKey key;
  std::copy(bytes.begin() + 2, bytes.begin() + 10, key.key_id.begin());
  std::copy(bytes.begin() + 10, bytes.end(), key.key.begin());
  return key;
}

// Writes lower case, the only case read_hex() accepts, so secret key files read back.
std::string hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) text += fmt::format("{:02x}", byte);
  return text;
}

// Needs exactly two lower-case digits per byte. On false, out may already be partly filled, so
// callers must discard it.
template <std::size_t N>
bool read_hex(std::string_view text, std::array<std::uint8_t, N>& out) {
  if (text.size() != N * 2) return false;
  for (std::size_t i = 0; i < N; ++i) {
    unsigned value = 0;
    for (char c : text.substr(i * 2, 2)) {
      // Each digit moves the earlier one up four bits: "1f" gives 1, then 16 + 15 = 31.
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else {
        return false;
      }
    }
    out[i] = static_cast<std::uint8_t>(value);
  }
  return true;
}

}  // namespace

// Unwraps one layer per call: the base64 of a file becomes the file, and the file becomes its last
// line. Each step passes on a shorter text, so the recursion ends.
common::Result<PublicKey> parse_public_key(std::string_view text) {
  text = trim(text);
  if (text.find('\n') != std::string_view::npos) {
    const auto lines = lines_of(text);
    if (lines.empty()) return common::Error("empty public key file");
    // The key is on the last line; the comment line above it is not examined.
    return parse_public_key(lines.back());
  }
  auto bytes = common::base64::decode(text);
  if (!bytes.ok()) return common::Error("public key is not base64");
  // The decoded size tells a bare key from a wrapped key file.
  if (bytes->size() == 42) return key_from_bytes(*bytes);
  // The base64 of a whole key file.
  const std::string file(common::as_text(*bytes));
  if (file.starts_with(kUntrusted) && file.find('\n') != std::string::npos) {
    return parse_public_key(file);
  }
  return common::Error("not a minisign Ed25519 public key");
}

common::Result<std::string> verify(const PublicKey& key, std::string_view data,
                                   std::string_view signature_file) {
  const auto lines = lines_of(signature_file);
  // Trailing blank lines are already gone, but one extra line of any other kind fails. Neither
  // signature covers the untrusted comment, so nothing beyond its prefix is used.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return common::Error("malformed signature file");
  }
  auto signature = common::base64::decode(lines[1]);
  auto global = common::base64::decode(lines[3]);
  // The first signature carries tag and key id, 2+8+64 = 74 bytes, while the global one is the
  // bare 64. The fixed offsets below rely on these sizes.
  if (!signature.ok() || signature->size() != 74 || !global.ok() || global->size() != 64) {
    return common::Error("malformed signature");
  }
  const std::string algorithm(signature->begin(), signature->begin() + 2);
  // "Ed" means the data itself was signed and "ED" its BLAKE2b-512 hash; the tags differ only in
  // case.
  if (algorithm != "Ed" && algorithm != "ED") {
    return common::Error("unknown signature algorithm");
  }
  // Gives a clearer error than the signature check, which would also fail for another key.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), signature->begin() + 2)) {
    return common::Error("signed with another key");
  }
  // A view past the 10 bytes of tag and key id, so signature must outlive it.
  const common::ByteView raw(signature->data() + 10, 64);
  std::vector<std::uint8_t> message;
  if (algorithm == "ED") {
    NEMLO_TRY_ASSIGN(message, blake2b512(data));
  } else {
    // This form copies all of the data, whereas the hashed form needs 64 bytes whatever the size.
    message.assign(data.begin(), data.end());
  }
  if (!ed25519_verify(key, message, raw)) return common::Error("signature does not verify");
  const std::string_view trusted = lines[2].substr(kTrusted.size());
  // Putting the raw signature before the comment ties the two together, so a trusted comment taken
  // from another signature file does not verify.
  std::vector<std::uint8_t> signed_comment(raw.begin(), raw.end());
  signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
  if (!ed25519_verify(key, signed_comment, *global)) {
    return common::Error("trusted comment signature does not verify");
  }
  // Returned as a copy because trusted points into the caller's signature_file.
  return std::string(trusted);
}

// The key id is random and not derived from the key. Any 32 bytes are a valid Ed25519 seed, so
// nothing has to be drawn again.
common::Result<SecretKey> generate() {
  SecretKey secret;
  if (RAND_bytes(secret.key_id.data(), 8) != 1 || RAND_bytes(secret.seed.data(), 32) != 1) {
    return common::Error("no random bytes for a key");
  }
  return secret;
}

common::Result<PublicKey> public_of(const SecretKey& secret) {
  KeyPtr pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.seed.data(), 32));
  PublicKey key;
  std::size_t length = key.key.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), key.key.data(), &length) != 1 ||
      length != 32) {
    return common::Error("cannot derive the public key");
  }
  // The id cannot be computed from the seed, so it is carried over; verify() needs it to match.
  key.key_id = secret.key_id;
  return key;
}

std::string public_key_file(const PublicKey& key) {
  common::Bytes bytes{'E', 'd'};
  bytes.insert(bytes.end(), key.key_id.begin(), key.key_id.end());
  bytes.insert(bytes.end(), key.key.begin(), key.key.end());
  std::string id;
  // The id is printed from its last byte to its first, so the bytes 01 02 03 04 05 06 07 08 appear
  // as 0807060504030201. It is for the reader only, as the id inside the base64 is what gets
  // parsed.
  for (auto it = key.key_id.rbegin(); it != key.key_id.rend(); ++it)
    id += fmt::format("{:02X}", *it);
  return std::string(kUntrusted) + "minisign public key " + id + "\n" +
         common::base64::encode(bytes) + "\n";
}

// The public key is not stored, because public_of() can derive it from the seed.
std::string secret_key_file(const SecretKey& secret) {
  return "nemlo development update key\n" + hex(secret.key_id) + "\n" + hex(secret.seed) + "\n";
}

common::Result<SecretKey> parse_secret_key_file(std::string_view text) {
  const auto lines = lines_of(text);
  SecretKey secret;
  if (lines.size() != 3 || !read_hex(lines[1], secret.key_id) || !read_hex(lines[2], secret.seed)) {
    return common::Error("malformed secret key file");
  }
  return secret;
}

common::Result<std::string> sign(const SecretKey& secret, std::string_view data,
                                 std::string_view trusted_comment) {
  // A line break would add a line to the file, and verify() accepts exactly four.
  if (trusted_comment.find('\n') != std::string_view::npos) {
    return common::Error("a trusted comment is one line");
  }
  NEMLO_TRY_ASSIGN(auto digest, blake2b512(data));
  NEMLO_TRY_ASSIGN(auto raw, ed25519_sign(secret, digest));
  // This tag makes verify() hash the data before checking, matching the digest signed above.
  common::Bytes signature{'E', 'D'};
  signature.insert(signature.end(), secret.key_id.begin(), secret.key_id.end());
  signature.insert(signature.end(), raw.begin(), raw.end());
  // Only the 64 raw bytes go in, without tag and key id, just as verify() rebuilds it.
  std::vector<std::uint8_t> signed_comment(raw.begin(), raw.end());
  signed_comment.insert(signed_comment.end(), trusted_comment.begin(), trusted_comment.end());
  NEMLO_TRY_ASSIGN(auto global, ed25519_sign(secret, signed_comment));
  return std::string(kUntrusted) + "signature from nemlo update key\n" +
         common::base64::encode(signature) + "\n" + std::string(kTrusted) +
         std::string(trusted_comment) + "\n" + common::base64::encode(global) + "\n";
}

}  // namespace minisign

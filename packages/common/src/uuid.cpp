// UUID parsing, formatting and version 4 generation.
#include "common/uuid.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace common {
namespace {

// Converts between a UUID's 16 bytes and its 36-character hyphenated text, and draws random ones.
// Parsing takes both hex cases while formatting writes lowercase, so the canonical check parses,
// formats and compares the result with the input.
constexpr std::string_view kHex = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_hyphen_position(std::size_t i) {
  return i == 8 || i == 13 || i == 18 || i == 23;
}

}  // namespace

Uuid Uuid::random_v4() {
  Uuid uuid;
  if (RAND_bytes(uuid.bytes.data(), static_cast<int>(uuid.bytes.size())) != 1) {
    // The system random source failing is not recoverable for a program that keys databases.
    throw std::runtime_error("operating system random source failed");
  }
  // Only the top bits are overwritten: 0xab in byte 6 becomes 0x4b, version 4, and 0xff in byte 8
  // becomes 0xbf, so that digit is 8, 9, a or b.
  uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0f) | 0x40);
  uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3f) | 0x80);
  return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Uuid uuid;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (is_hyphen_position(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    // The length check keeps i + 1 in range: groups hold an even number of digits, so the last
    // pair starts at 34.
    int high = hex_value(text[i]);
    int low = hex_value(text[i + 1]);
    if (high < 0 || low < 0 || is_hyphen_position(i + 1)) return std::nullopt;
    uuid.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
    i += 2;
  }
  return uuid;
}

bool Uuid::is_nil() const {
  for (std::uint8_t b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

std::string Uuid::to_string() const {
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes land at text offsets 8, 13, 18 and 23, where parse expects them.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

bool is_canonical_uuid(std::string_view text) {
  std::optional<Uuid> uuid = Uuid::parse(text);
  return uuid && uuid->to_string() == text;
}

}  // namespace common

// Base64 encoding and strict decoding for the two alphabets.
#include "common/base64.h"

#include <fmt/format.h>

#include <array>

namespace common::base64 {
namespace {

// Encoding joins three bytes into a 24-bit group and cuts it into four 6-bit indexes into an
// alphabet; decoding goes back through a table from character to index. The public functions only
// choose the alphabet and the padding: the standard one is written and read with '=', the URL one
// without. A bad length, a foreign character or leftover bits that are not zero end decoding with
// an Error, never with partial output.
constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode_with(ByteView bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The absent bytes count as zero bits: the single byte 0x4D gives indexes 19 and 16, so "TQ",
    // then "==" when padded.
    std::uint32_t n = bytes[i] << 16;
    if (rest == 2) n |= bytes[i + 1] << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    if (rest == 2) out += alphabet[(n >> 6) & 63];
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

std::array<int, 256> reverse_table(std::string_view alphabet) {
  std::array<int, 256> table{};
  // -1 marks characters outside the alphabet, '=' among them, so padding in the middle of a text
  // is rejected.
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  }
  return table;
}

Result<Bytes> decode_with(std::string_view text, std::string_view alphabet, bool padded) {
  static const std::array<int, 256> standard = reverse_table(kStandard);
  static const std::array<int, 256> url = reverse_table(kUrl);
  const std::array<int, 256>& table = alphabet == kStandard ? standard : url;

  std::string_view body = text;
  if (padded) {
    if (text.size() % 4 != 0) {
      return Error(fmt::format("invalid base64 length {}", text.size()));
    }
    // At most two '=' are taken off; a third stays in the body and fails the table lookup.
    while (!body.empty() && body.back() == '=' && text.size() - body.size() < 2) {
      body.remove_suffix(1);
    }
  }
  // One character left over carries 6 bits, too few for a byte.
  if (body.size() % 4 == 1) return Error(fmt::format("invalid base64 length {}", text.size()));

  Bytes out;
  out.reserve(body.size() * 3 / 4);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    int value = table[static_cast<unsigned char>(body[i])];
    if (value < 0) {
      return Error(fmt::format("invalid base64 character at offset {}", i));
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> bit_count));
      bits &= (1u << bit_count) - 1;
    }
  }
  // Two or four bits may remain, and they must be zero so that each byte string has one spelling:
  // "TQ==" decodes, "TR==" does not.
  if (bits != 0) return Error("invalid base64: trailing bits are not zero");
  return out;
}

}  // namespace

std::string encode(ByteView bytes) {
  return encode_with(bytes, kStandard, true);
}
std::string encode_url(ByteView bytes) {
  return encode_with(bytes, kUrl, false);
}
Result<Bytes> decode(std::string_view text) {
  return decode_with(text, kStandard, true);
}
Result<Bytes> decode_url(std::string_view text) {
  return decode_with(text, kUrl, false);
}

}  // namespace common::base64

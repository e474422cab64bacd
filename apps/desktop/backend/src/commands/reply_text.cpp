// The reply's JSON text in one pass.
//
// Invariants: the output equals nlohmann's compact dump with the same `ascii` flag for every
// value; runs of bytes that need no escape are appended whole; a string that is not well-formed
// UTF-8 throws InvalidUtf8 before anything past it is written. Floating-point numbers, binary
// values and discarded values are rare in replies and written by the serializer.
#include "commands/reply_text.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace nemlo_lib::commands {
namespace {

constexpr std::string_view kHex = "0123456789abcdef";

void append_unit(std::string& out, std::uint32_t unit) {
  const char text[6] = {'\\',
                        'u',
                        kHex[(unit >> 12) & 0xF],
                        kHex[(unit >> 8) & 0xF],
                        kHex[(unit >> 4) & 0xF],
                        kHex[unit & 0xF]};
  out.append(text, sizeof text);
}

void append_code_point(std::string& out, std::uint32_t code_point) {
  if (code_point <= 0xFFFF) return append_unit(out, code_point);
  append_unit(out, 0xD7C0u + (code_point >> 10));
  append_unit(out, 0xDC00u + (code_point & 0x3FFu));
}

bool continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence that starts with the byte (>= 0x80) at `at`, and
// its code point; 0 when the bytes are no such sequence (overlong, surrogate, above U+10FFFF,
// cut short).
std::size_t sequence_at(std::string_view text, std::size_t at, std::uint32_t& code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  code_point = (code_point << 6) | (byte(1) & 0x3Fu);
  for (std::size_t i = 2; i < length; ++i) {
    if (!continuation(byte(i))) return 0;
    code_point = (code_point << 6) | (byte(i) & 0x3Fu);
  }
  return length;
}

}  // namespace

void JsonText::string(std::string_view text) {
  std::string& out = out_;
  const bool ascii = ascii_;
  out += '"';
  std::size_t copied = 0;  // bytes of `text` already in `out`
  std::size_t i = 0;
  auto flush = [&] { out.append(text.data() + copied, i - copied); };
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      ++i;
      continue;
    }
    if (byte >= 0x7F && !ascii) {
      if (byte == 0x7F) {
        ++i;
        continue;
      }
      std::uint32_t code_point = 0;
      const std::size_t length = sequence_at(text, i, code_point);
      if (length == 0) throw InvalidUtf8{};
      i += length;
      continue;
    }
    flush();
    std::size_t length = 1;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x80) {
          append_unit(out, byte);  // another control character, or DEL in ASCII form
        } else {
          std::uint32_t code_point = 0;
          length = sequence_at(text, i, code_point);
          if (length == 0) throw InvalidUtf8{};
          append_code_point(out, code_point);
        }
    }
    i += length;
    copied = i;
  }
  flush();
  out += '"';
}

void JsonText::integer(std::int64_t number) {
  char digits[24];
  out_.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

void JsonText::value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out_ += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out_ += ',';
        first = false;
        string(key);
        out_ += ':';
        this->value(member);
      }
      out_ += '}';
      return;
    }
    case Json::value_t::array: {
      out_ += '[';
      bool first = true;
      for (const Json& item : value.get_ref<const Json::array_t&>()) {
        if (!first) out_ += ',';
        first = false;
        this->value(item);
      }
      out_ += ']';
      return;
    }
    case Json::value_t::string:
      return string(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
      return boolean(value.get<bool>());
    case Json::value_t::number_integer:
      return integer(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      char digits[24];
      const auto number = value.get<std::uint64_t>();
      out_.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
      return;
    }
    case Json::value_t::null:
      return null();
    default:
      out_ += value.dump(-1, ' ', ascii_);
  }
}

std::string reply_text(const Json& value) {
  try {
    JsonText text(/*ascii=*/true);
    text.value(value);
    return text.take();
  } catch (const InvalidUtf8&) {
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
  }
}

}  // namespace nemlo_lib::commands

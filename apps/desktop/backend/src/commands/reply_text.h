// The JSON text of a command's reply, written in one pass into one growing string.
//
// The text is byte for byte what `value.dump(-1, ' ', ascii)` gives (the same escapes, the same
// lower-case \u forms and surrogate pairs), without the serializer's per-byte state machine and
// its formatted output of every escaped code point. A JsonText belongs to one thread; the free
// function is safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/dispatch.h"

namespace nemlo_lib::commands {

// Thrown by JsonText when a string is not well-formed UTF-8; the caller then falls back to the
// serializer, which replaces the bad bytes its own way.
struct InvalidUtf8 {};

// A JSON text under construction: values and punctuation appended in order by the caller.
class JsonText {
 public:
  explicit JsonText(bool ascii, std::size_t reserve = 256) : ascii_(ascii) {
    out_.reserve(reserve);
  }

  // Punctuation and keys the caller knows to be valid JSON text (`,"id":`).
  void raw(std::string_view text) { out_.append(text); }
  void raw(char c) { out_ += c; }
  void string(std::string_view text);
  void integer(std::int64_t number);
  void boolean(bool value) { out_.append(value ? "true" : "false"); }
  void null() { out_.append("null"); }
  // Any JSON value, as the serializer writes it.
  void value(const Json& value);

  std::string take() { return std::move(out_); }

 private:
  bool ascii_;
  std::string out_;
};

// The compact JSON text of `value`, every code point above U+007E escaped: safe to stand inside
// a script as it is. Bytes that are not UTF-8 are replaced as the serializer's replace mode does.
std::string reply_text(const Json& value);

}  // namespace nemlo_lib::commands

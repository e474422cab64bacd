// The JSON scanner beneath the wire Reader: one pointer walk over a contiguous text that hands
// the Reader its events (null, booleans, numbers, strings, keys, start and end of arrays and
// objects) and, on the first failure, one JsonSyntaxError.
//
// It accepts exactly the strict JSON of RFC 8259 that the reader has always accepted: a NUL byte
// between tokens inside the value ends the text there (a syntax error), and one after the value
// is a trailing character. Before each event it publishes in
// `*cursor` how far a one-character-at-a-time reader would have read: the end of the token, one
// character past a number that does not end the text, and, on a failure, the character that
// broke the token (the end of the text when the text ran out). The Reader places its messages by
// that cursor. A string is decoded into one reused buffer: a single copy when it has no escapes.
//
// A JsonScanner serves one parse on one thread; it keeps the open arrays and objects on a vector,
// so no input, however deep, grows the C++ stack.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../json/number.h"
#include "../json/utf8.h"

namespace darurored::wire {

// Where the parser was when it failed.
enum class JsonPlace : std::uint8_t {
  Value,      // a value was due: at the top, after `[`, `,` in an array or `:`
  Key,        // a member's name was due: after `{` or `,` in an object
  Separator,  // the `:` after a name was due
  Array,      // `,` or `]` was due
  Object,     // `,` or `}` was due
};

// What broke the text there.
enum class JsonFault : std::uint8_t {
  UnexpectedToken,   // a well-formed token that does not belong here (its character in `token`)
  EndOfInput,        // the text ended (or a NUL byte came)
  NumberOverflow,    // a number too large for a double
  UnclosedString,    // the text ended inside a string
  ControlCharacter,  // an unescaped character below U+0020 inside a string
  IllFormedUtf8,     // a byte sequence inside a string that is not well-formed UTF-8
  LoneSurrogate,     // a \u escape of half a surrogate pair without its other half
  BadEscape,         // a backslash not followed by a valid escape
  BadNumber,         // a number that breaks the grammar
  BadLiteral,        // a word that begins like true, false or null and is not
  BadCharacter,      // a character that can begin no token
};

struct JsonSyntaxError {
  JsonPlace place = JsonPlace::Value;
  JsonFault fault = JsonFault::UnexpectedToken;
  char token = '\0';  // for UnexpectedToken: the token's first character
};

namespace json_scanner_detail {

// Characters a string copies as they are: printable ASCII other than the quote and backslash.
inline constexpr std::array<bool, 256> kPlainStringByte = [] {
  std::array<bool, 256> plain{};
  for (std::size_t c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

inline bool is_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
inline bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_digit(const char* at, const char* end) {
  return at < end && *at >= '0' && *at <= '9';
}
inline std::uint8_t byte(char c) {
  return static_cast<std::uint8_t>(c);
}

}  // namespace json_scanner_detail

// The reader's message for `error`. `cursor` is where the scanner stopped in the text that
// starts at `begin`: just past the token that broke.
inline const char* json_syntax_message(const JsonSyntaxError& error, const char* begin,
                                       const char* cursor) {
  const bool token_place = error.place == JsonPlace::Value;
  const bool string_place = token_place || error.place == JsonPlace::Key;
  switch (error.fault) {
    case JsonFault::NumberOverflow:
      return "number out of range";
    case JsonFault::EndOfInput:
      if (error.place == JsonPlace::Value) return "EOF while parsing a value";
      if (error.place == JsonPlace::Array) return "EOF while parsing a list";
      return "EOF while parsing an object";
    case JsonFault::UnclosedString:
      if (string_place) return "EOF while parsing a string";
      break;
    case JsonFault::ControlCharacter:
      if (string_place) return "control character (\\u0000-\\u001F) found while parsing a string";
      break;
    case JsonFault::IllFormedUtf8:
      if (string_place) return "invalid unicode code point";
      break;
    case JsonFault::LoneSurrogate:
      if (string_place) return "lone surrogate in hex escape";
      break;
    case JsonFault::BadEscape:
      if (string_place) return "invalid escape";
      break;
    case JsonFault::BadNumber:
      if (token_place) return "invalid number";
      break;
    case JsonFault::BadLiteral:
    case JsonFault::BadCharacter:
      if (token_place) {
        // The word that broke, found back from where reading stopped as the reader always has:
        // a character that begins no token directly after "false," counts as part of a word.
        const char* at = cursor - 1;
        if (!json_scanner_detail::is_letter(*at) && at > begin) --at;
        while (at > begin && json_scanner_detail::is_letter(at[-1])) --at;
        return *at == 't' || *at == 'f' || *at == 'n' ? "expected ident" : "expected value";
      }
      break;
    case JsonFault::UnexpectedToken:
      break;
  }
  switch (error.place) {
    case JsonPlace::Value:
      if (error.fault == JsonFault::UnexpectedToken && error.token == ']') {
        // A closing bracket where a value belongs follows a comma: "[1,]".
        const char* at = cursor - 1;
        while (at > begin && json_scanner_detail::is_whitespace(at[-1])) --at;
        if (at > begin && at[-1] == ',') return "trailing comma";
      }
      return "expected value";
    case JsonPlace::Key:
      if (error.fault == JsonFault::UnexpectedToken && error.token == '}') return "trailing comma";
      return "key must be a string";
    case JsonPlace::Separator:
      return "expected `:`";
    case JsonPlace::Array:
      return "expected `,` or `]`";
    case JsonPlace::Object:
      return "expected `,` or `}`";
  }
  return "expected value";
}

// `Events` provides: null(), boolean(bool), number_integer(int64_t), number_unsigned(uint64_t),
// number_text(string_view) for a number read as a double, string(std::string&), key(std::string&),
// start_object(size_t), end_object(), start_array(size_t), end_array() and
// syntax_error(const JsonSyntaxError&), each returning false to stop the parse. Events that also
// provide skipping() may have the numbers of the values they ignore left unconverted.
template <class Events>
class JsonScanner {
 public:
  JsonScanner(std::string_view text, Events& events, const char** cursor)
      : end_(text.data() + text.size()),
        at_(text.data()),
        fetched_(text.data()),
        cursor_(cursor),
        events_(events) {}

  // Parses the whole text; false once an event handler or the syntax failed.
  bool parse() {
    Token token = scan();
    bool value_done = false;  // a value just closed: look at the enclosing container
    for (;;) {
      if (!value_done) {
        switch (token) {
          case Token::BeginObject:
            publish();
            if (!events_.start_object(0)) return false;
            token = scan();
            if (token == Token::EndObject) {
              publish();
              if (!events_.end_object()) return false;
              break;
            }
            if (!member_name(token)) return false;
            open_.push_back(Container::Object);
            token = scan();
            continue;
          case Token::BeginArray:
            publish();
            if (!events_.start_array(0)) return false;
            token = scan();
            if (token == Token::EndArray) {
              publish();
              if (!events_.end_array()) return false;
              break;
            }
            open_.push_back(Container::Array);
            continue;
          default:
            if (!scalar(token)) return false;
        }
      }
      value_done = false;
      if (open_.empty()) break;
      token = scan();
      if (open_.back() == Container::Array) {
        if (token == Token::ValueSeparator) {
          token = scan();
          continue;
        }
        if (token != Token::EndArray) return fail(JsonPlace::Array, token);
        publish();
        if (!events_.end_array()) return false;
      } else {
        if (token == Token::ValueSeparator) {
          if (!member_name(scan())) return false;
          token = scan();
          continue;
        }
        if (token != Token::EndObject) return fail(JsonPlace::Object, token);
        publish();
        if (!events_.end_object()) return false;
      }
      open_.pop_back();
      value_done = true;
    }
    token = scan();
    // Only the real end ends the text: a NUL byte after the value is a trailing character.
    if (token == Token::EndOfInput && token_at_ == end_) return true;
    return fail(JsonPlace::Value, token);
  }

 private:
  enum class Token : std::uint8_t {
    BeginArray,
    EndArray,
    BeginObject,
    EndObject,
    NameSeparator,
    ValueSeparator,
    True,
    False,
    Null,
    String,
    Unsigned,
    Integer,
    Float,
    EndOfInput,
    Error,  // the token broke; fault_ says how
  };
  enum class Container : std::uint8_t { Object, Array };

  void publish() { *cursor_ = fetched_; }

  // Whether the events ignore the value being read (events that can say so: skipping()).
  bool skipping() const {
    if constexpr (requires { events_.skipping(); }) {
      return events_.skipping();
    } else {
      return false;
    }
  }

  // A scalar token where a value is due, or the failure it is there.
  bool scalar(Token token) {
    publish();
    switch (token) {
      case Token::True:
        return events_.boolean(true);
      case Token::False:
        return events_.boolean(false);
      case Token::Null:
        return events_.null();
      case Token::String:
        return events_.string(text_);
      case Token::Unsigned:
        return events_.number_unsigned(unsigned_value_);
      case Token::Integer:
        return events_.number_integer(signed_value_);
      case Token::Float: {
        const std::string_view number(token_at_, static_cast<std::size_t>(at_ - token_at_));
        // A skipped value only has to be well-formed: its number is never converted.
        if (!skipping() && !json::is_finite_double(number)) {
          return report({JsonPlace::Value, JsonFault::NumberOverflow, '\0'});
        }
        return events_.number_text(number);
      }
      default:
        return fail(JsonPlace::Value, token);
    }
  }

  // A member's name, then its `:`.
  bool member_name(Token token) {
    if (token != Token::String) return fail(JsonPlace::Key, token);
    publish();
    if (!events_.key(text_)) return false;
    const Token separator = scan();
    return separator == Token::NameSeparator || fail(JsonPlace::Separator, separator);
  }

  // Reports the failure that `token` is at `place`; always false.
  bool fail(JsonPlace place, Token token) {
    JsonSyntaxError error{place, JsonFault::UnexpectedToken, '\0'};
    if (token == Token::Error) {
      error.fault = fault_;
    } else if (token == Token::EndOfInput) {
      error.fault = JsonFault::EndOfInput;
    } else {
      error.token = *token_at_;
    }
    return report(error);
  }

  bool report(const JsonSyntaxError& error) {
    publish();
    events_.syntax_error(error);
    return false;
  }

  Token scan() {
    while (at_ < end_ && json_scanner_detail::is_whitespace(*at_)) ++at_;
    token_at_ = at_;
    if (at_ == end_) {
      fetched_ = end_;
      return Token::EndOfInput;
    }
    fetched_ = ++at_;
    switch (*token_at_) {
      case '[':
        return Token::BeginArray;
      case ']':
        return Token::EndArray;
      case '{':
        return Token::BeginObject;
      case '}':
        return Token::EndObject;
      case ':':
        return Token::NameSeparator;
      case ',':
        return Token::ValueSeparator;
      case 't':
        return literal("true", Token::True);
      case 'f':
        return literal("false", Token::False);
      case 'n':
        return literal("null", Token::Null);
      case '"':
        return string();
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        return number();
      case '\0':
        return Token::EndOfInput;
      default:
        fault_ = JsonFault::BadCharacter;
        return Token::Error;
    }
  }

  // The token broke at `at` (the end of the text, or the character that broke it).
  Token broken(const char* at, JsonFault fault) {
    fetched_ = at < end_ ? at + 1 : end_;
    at_ = fetched_;
    fault_ = fault;
    return Token::Error;
  }

  Token literal(std::string_view word, Token token) {
    for (std::size_t i = 1; i < word.size(); ++i, ++at_) {
      if (at_ == end_ || *at_ != word[i]) return broken(at_, JsonFault::BadLiteral);
    }
    fetched_ = at_;
    return token;
  }

  Token string() {
    using json_scanner_detail::byte;
    text_.clear();
    const char* run = at_;  // start of the characters not yet copied
    for (;;) {
      while (at_ < end_ && json_scanner_detail::kPlainStringByte[byte(*at_)]) ++at_;
      if (at_ == end_) return broken(end_, JsonFault::UnclosedString);
      const char c = *at_;
      if (c == '"') {
        text_.append(run, at_);
        fetched_ = ++at_;
        return Token::String;
      }
      if (c == '\\') {
        text_.append(run, at_);
        ++at_;
        if (!escape()) return Token::Error;
        run = at_;
      } else if (byte(c) < 0x20) {
        return broken(at_, JsonFault::ControlCharacter);
      } else if (!utf8_sequence()) {
        return Token::Error;
      }
    }
  }

  // One multi-byte UTF-8 sequence at at_, checked against the well-formed byte ranges.
  bool utf8_sequence() {
    using json_scanner_detail::byte;
    const std::uint8_t lead = byte(*at_);
    std::uint8_t low = 0x80;  // range of the second byte; later bytes are always 80..BF
    std::uint8_t high = 0xBF;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      broken(at_, JsonFault::IllFormedUtf8);
      return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
      const char* next = at_ + i;
      if (next == end_ || byte(*next) < low || byte(*next) > high) {
        broken(next, JsonFault::IllFormedUtf8);
        return false;
      }
      low = 0x80;
      high = 0xBF;
    }
    at_ += length;
    return true;
  }

  // The escape after a backslash, appended to text_.
  bool escape() {
    if (at_ == end_) return broken(end_, JsonFault::BadEscape), false;
    switch (*at_++) {
      case '"':
        text_ += '"';
        return true;
      case '\\':
        text_ += '\\';
        return true;
      case '/':
        text_ += '/';
        return true;
      case 'b':
        text_ += '\b';
        return true;
      case 'f':
        text_ += '\f';
        return true;
      case 'n':
        text_ += '\n';
        return true;
      case 'r':
        text_ += '\r';
        return true;
      case 't':
        text_ += '\t';
        return true;
      case 'u':
        return unicode_escape();
      default:
        broken(at_ - 1, JsonFault::BadEscape);
        return false;
    }
  }

  // \uXXXX, or a surrogate pair \uD8XX\uDCXX, after the `u`.
  bool unicode_escape() {
    const int first = hex4();
    if (first < 0) return false;
    std::uint32_t code_point = static_cast<std::uint32_t>(first);
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      for (const char expected : {'\\', 'u'}) {
        if (at_ == end_ || *at_ != expected) return broken(at_, JsonFault::LoneSurrogate), false;
        ++at_;
      }
      const int second = hex4();
      if (second < 0) return false;
      if (second < 0xDC00 || second > 0xDFFF) {
        return broken(at_ - 1, JsonFault::LoneSurrogate), false;
      }
      code_point =
          0x10000 + ((code_point - 0xD800) << 10) + static_cast<std::uint32_t>(second - 0xDC00);
    } else if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
      return broken(at_ - 1, JsonFault::LoneSurrogate), false;
    }
    json::append_utf8(text_, code_point);
    return true;
  }

  // Four hex digits, or -1 when one is missing.
  int hex4() {
    int value = 0;
    for (int i = 0; i < 4; ++i, ++at_) {
      if (at_ == end_) return broken(end_, JsonFault::BadEscape), -1;
      const char c = *at_;
      int digit = 0;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else {
        return broken(at_, JsonFault::BadEscape), -1;
      }
      value = value * 16 + digit;
    }
    return value;
  }

  // A number from token_at_; on success at_ is its end and fetched_ one character further.
  Token number() {
    using json_scanner_detail::is_digit;
    const bool negative = *token_at_ == '-';
    const char* at = token_at_ + 1;
    const char* digits = negative ? at : token_at_;
    if (negative) {
      if (!is_digit(at, end_)) return broken(at, JsonFault::BadNumber);
      ++at;
    }
    if (*digits != '0') {
      while (is_digit(at, end_)) ++at;
    }
    const char* digits_end = at;
    bool integral = true;
    if (at < end_ && *at == '.') {
      integral = false;
      if (!is_digit(++at, end_)) return broken(at, JsonFault::BadNumber);
      while (is_digit(at, end_)) ++at;
    }
    if (at < end_ && (*at == 'e' || *at == 'E')) {
      integral = false;
      ++at;
      if (at < end_ && (*at == '+' || *at == '-')) {
        if (!is_digit(++at, end_)) return broken(at, JsonFault::BadNumber);
      } else if (!is_digit(at, end_)) {
        return broken(at, JsonFault::BadNumber);
      }
      while (is_digit(at, end_)) ++at;
    }
    at_ = at;
    fetched_ = at < end_ ? at + 1 : end_;
    if (integral && integer(digits, digits_end, negative)) {
      return negative ? Token::Integer : Token::Unsigned;
    }
    return Token::Float;
  }

  // The integer of `digits`, when it fits 64 bits of its sign.
  bool integer(const char* digits, const char* digits_end, bool negative) {
    std::uint64_t magnitude = 0;
    for (const char* at = digits; at < digits_end; ++at) {
      const auto digit = static_cast<std::uint64_t>(*at - '0');
      if (magnitude > (UINT64_MAX - digit) / 10) return false;
      magnitude = magnitude * 10 + digit;
    }
    if (!negative) {
      unsigned_value_ = magnitude;
      return true;
    }
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (magnitude > kMinMagnitude) return false;
    signed_value_ = magnitude == kMinMagnitude ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    return true;
  }

  const char* end_;
  const char* at_;                  // next character to scan
  const char* fetched_;             // how far a character-at-a-time reader would have read
  const char* token_at_ = nullptr;  // first character of the last token
  const char** cursor_;
  Events& events_;
  std::string text_;  // the last string, decoded
  std::uint64_t unsigned_value_ = 0;
  std::int64_t signed_value_ = 0;
  JsonFault fault_ = JsonFault::UnexpectedToken;
  std::vector<Container> open_;
};

}  // namespace darurored::wire

// The strict JSON pull reader.
//
// Invariants:
// - pos_ only moves forward, and every token is checked against the JSON grammar (RFC 8259) as it
//   is consumed: strings are valid UTF-8 without raw control characters, numbers follow the
//   grammar;
// - first_ is true right after a '{' or '[' and false after any member, element or closing bracket,
//   so commas are demanded exactly between members;
// - skipping keeps the containers it opens on the heap, so a skipped value may nest to any depth
//   and hostile input cannot exhaust the stack;
// - a skipped number is checked against the grammar only, never converted.
#include "json/reader.h"

#include <fmt/format.h>

#include <charconv>

#include "common/json.h"
#include "json/number.h"
#include "json/utf8.h"

namespace darurored::json {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Length of the valid UTF-8 sequence starting at text[0], or 0.
std::size_t utf8_length(std::string_view text) {
  // The text must not be empty, because the lead byte is read before the size check.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  // Leads below 0xC2 give 0: continuation bytes, 0xC0 and 0xC1, which could only start overlong
  // forms, and also plain ASCII, which scan_string therefore handles before calling here. Leads
  // from 0xF5 up would encode values past U+10FFFF.
  std::size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  if (length == 0 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  if (lead == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
  if (lead == 0xED && byte(1) > 0x9F) return 0;  // surrogate
  if (lead == 0xF0 && byte(1) < 0x90) return 0;  // overlong
  if (lead == 0xF4 && byte(1) > 0x8F) return 0;  // beyond U+10FFFF
  return length;
}

// Reads exactly four hex digits, in either case, and ignores what follows them. "00e9" gives 14 *
// 16 + 9 = 233, which is U+00E9. Too few characters or a non-hex one gives nullopt.
std::optional<std::uint32_t> hex4(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    char c = text[i];
    std::uint32_t digit;
    if (is_digit(c)) {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

void Reader::skip_space() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

// The position is worked out only here, by rescanning the text up to pos_, so the reader keeps no
// line counter while it advances. Lines and columns start at 1 and columns count bytes, not
// characters. A caller that wants the message to point at the start of a token must move pos_ back
// first.
common::Error Reader::error(std::string_view message) const {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return common::Error(fmt::format("{} at line {} column {}", message, line, column));
}

common::Error Reader::missing_field(std::string_view key) const {
  return error(fmt::format("missing field `{}`", key));
}

common::Error Reader::duplicate_field(std::string_view key) const {
  return error(fmt::format("duplicate field `{}`", key));
}

common::Error Reader::unknown_variant(std::string_view value,
                                      std::span<const std::string_view> allowed) const {
  std::string list;
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    // Three names give "one of `a`, `b` or `c`"; a single one gives just "`a`".
    if (i > 0) list += (i + 1 == allowed.size()) ? " or " : ", ";
    list += fmt::format("`{}`", allowed[i]);
  }
  return error(fmt::format("unknown variant `{}`, expected {}{}", value,
                           allowed.size() > 1 ? "one of " : "", list));
}

// Judges the next token by its first byte alone, so `nul` still reports kNull and the spelling is
// checked when the token is consumed. It consumes nothing but white space. Any result other than
// kEnd means text_[pos_] exists, which scan_string and scan_number rely on.
Reader::Token Reader::peek() {
  skip_space();
  if (pos_ >= text_.size()) return Token::kEnd;
  switch (text_[pos_]) {
    case '{':
      return Token::kObject;
    case '[':
      return Token::kArray;
    case '"':
      return Token::kString;
    case 't':
      return Token::kTrue;
    case 'f':
      return Token::kFalse;
    case 'n':
      return Token::kNull;
    default:
      break;
  }
  char c = text_[pos_];
  return (c == '-' || is_digit(c)) ? Token::kNumber : Token::kInvalid;
}

// Builds the type mismatch message. Strings and numbers are scanned so that the message can quote
// them, and a malformed one reports its own error instead. For `12` where a boolean is due, the
// text is "invalid type: integer `12`, expected a boolean".
common::Error Reader::invalid_type(std::string_view expected) {
  std::size_t start = pos_;
  std::string found;
  switch (peek()) {
    case Token::kEnd:
      return error("EOF while parsing a value");
    case Token::kInvalid:
      return error("expected value");
    case Token::kObject:
      found = "map";
      break;
    case Token::kArray:
      found = "sequence";
      break;
    case Token::kNull:
      found = "null";
      break;
    case Token::kTrue:
      found = "boolean `true`";
      break;
    case Token::kFalse:
      found = "boolean `false`";
      break;
    case Token::kString: {
      auto text = scan_string();
      if (!text.ok()) return std::move(text).error();
      found = fmt::format("string \"{}\"", *text);
      break;
    }
    case Token::kNumber: {
      auto number = scan_number();
      if (!number.ok()) return std::move(number).error();
      bool integer = number->find_first_of(".eE") == std::string_view::npos;
      found = fmt::format("{} `{}`", integer ? "integer" : "floating point", *number);
      break;
    }
  }
  // The scan above moved pos_ past the value; going back makes the error name the place where the
  // value starts.
  pos_ = start;
  return error(fmt::format("invalid type: {}, expected {}", found, expected));
}

common::Status Reader::expect_literal(std::string_view word) {
  // substr cuts off at the end of the text, so a truncated word compares unequal rather than
  // reading past the end. What follows the word is not looked at: in `truex` the x is left for the
  // next comma, bracket or finish() check.
  if (text_.substr(pos_, word.size()) != word) return error("expected value");
  pos_ += word.size();
  return common::ok();
}

// Expects pos_ on the opening quote and leaves it just after the closing one. The result is the
// decoded text, with escapes replaced by the UTF-8 they stand for.
common::Result<std::string> Reader::scan_string() {
  ++pos_;  // the opening quote
  std::string out;
  while (true) {
    if (pos_ >= text_.size()) return error("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c < 0x20) return error("control character (\\u0000-\\u001F) found while parsing a string");
    if (c >= 0x80) {
      // Checking the whole sequence before copying keeps malformed bytes out of the result, and
      // pos_ stays on the bad lead byte for the error.
      std::size_t length = utf8_length(text_.substr(pos_));
      if (length == 0) return error("invalid unicode code point");
      out.append(text_.substr(pos_, length));
      pos_ += length;
      continue;
    }
    if (c != '\\') {
      // A run of plain ASCII characters is copied at once; whatever ends it is judged above.
      std::size_t end = pos_ + 1;
      while (end < text_.size()) {
        unsigned char next = static_cast<unsigned char>(text_[end]);
        if (next == '"' || next == '\\' || next < 0x20 || next >= 0x80) break;
        ++end;
      }
      out.append(text_.substr(pos_, end - pos_));
      pos_ = end;
      continue;
    }
    if (pos_ + 1 >= text_.size()) return error("EOF while parsing a string");
    char escape = text_[pos_ + 1];
    // Both characters of the escape are passed before the switch, so case 'u' finds its four
    // digits at pos_.
    pos_ += 2;
    switch (escape) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto unit = hex4(text_.substr(pos_));
        if (!unit) return error("invalid escape");
        pos_ += 4;
        std::uint32_t cp = *unit;
        // A trailing surrogate is legal only as the second half of a pair, and that half is
        // consumed below together with its leading one.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          auto low = text_.substr(pos_, 2) == "\\u" ? hex4(text_.substr(pos_ + 2)) : std::nullopt;
          if (!low || *low < 0xDC00 || *low > 0xDFFF) {
            return error("lone leading surrogate in hex escape");
          }
          pos_ += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return error("invalid escape");
    }
  }
}

// Returns a view of the number as written, without converting it, so that each caller can apply
// its own range rule. A character must exist at pos_, which a preceding peek() guarantees.
common::Result<std::string_view> Reader::scan_number() {
  std::size_t start = pos_;
  auto digits = [&] {
    std::size_t from = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    return pos_ > from;
  };
  if (text_[pos_] == '-') ++pos_;
  // A leading zero ends the integer part. `01` therefore scans as `0`, and the left-over 1 fails
  // at the next comma, bracket or finish() check.
  if (pos_ < text_.size() && text_[pos_] == '0') {
    ++pos_;
  } else if (!digits()) {
    return error("invalid number");
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    if (!digits()) return error("invalid number");
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digits()) return error("invalid number");
  }
  return text_.substr(start, pos_ - start);
}

// After success the caller calls next_key() until it returns no key, reading or skipping one value
// after each key.
common::Status Reader::begin_object(std::string_view expected) {
  if (peek() != Token::kObject) return invalid_type(expected);
  ++pos_;
  first_ = true;
  return common::ok();
}

// Gives the next key with its colon consumed, or an empty optional once the closing brace is
// consumed.
common::Result<std::optional<std::string>> Reader::next_key() {
  skip_space();
  if (pos_ < text_.size() && text_[pos_] == '}') {
    ++pos_;
    // One flag serves all nesting levels: once a container closes, the one around it has had at
    // least one member, so false is right for it too.
    first_ = false;
    return std::optional<std::string>();
  }
  if (!first_) {
    if (pos_ >= text_.size()) return error("EOF while parsing an object");
    if (text_[pos_] != ',') return error("expected `,` or `}`");
    ++pos_;
    skip_space();
  }
  // A comma has been consumed by now if one was due, so the closing brace in `{"a":1,}` is refused
  // here as not being a string.
  if (peek() != Token::kString) return error("key must be a string");
  NEMLO_TRY_ASSIGN(std::string key, scan_string());
  skip_space();
  if (pos_ >= text_.size() || text_[pos_] != ':') return error("expected `:`");
  ++pos_;
  first_ = false;
  return std::optional<std::string>(std::move(key));
}

common::Status Reader::begin_array(std::string_view expected) {
  if (peek() != Token::kArray) return invalid_type(expected);
  ++pos_;
  first_ = true;
  return common::ok();
}

// True means that an element must be read next; false means that the closing bracket has been
// consumed. After a trailing comma, as in `[1,]`, it still returns true, and the read of the
// missing element then fails on the bracket.
common::Result<bool> Reader::has_element() {
  skip_space();
  if (pos_ < text_.size() && text_[pos_] == ']') {
    ++pos_;
    first_ = false;
    return false;
  }
  if (!first_) {
    if (pos_ >= text_.size()) return error("EOF while parsing a list");
    if (text_[pos_] != ',') return error("expected `,` or `]`");
    ++pos_;
  }
  first_ = false;
  return true;
}

// When it returns false, at most white space has been consumed, so the caller can go on to read
// the value as its own type.
bool Reader::take_null() {
  if (peek() != Token::kNull || text_.substr(pos_, 4) != "null") return false;
  pos_ += 4;
  return true;
}

common::Result<std::string> Reader::read_string(std::string_view expected) {
  if (peek() != Token::kString) return invalid_type(expected);
  return scan_string();
}

common::Result<bool> Reader::read_bool() {
  Token token = peek();
  if (token == Token::kTrue) {
    NEMLO_TRY(expect_literal("true"));
    return true;
  }
  if (token == Token::kFalse) {
    NEMLO_TRY(expect_literal("false"));
    return false;
  }
  return invalid_type("a boolean");
}

common::Result<std::int64_t> Reader::read_i64() {
  if (peek() != Token::kNumber) return invalid_type("i64");
  std::size_t start = pos_;
  NEMLO_TRY_ASSIGN(std::string_view text, scan_number());
  // A fraction or exponent is refused even when the value is whole, so `1.0` and `1e3` are type
  // errors. pos_ goes back first because invalid_type scans the number again.
  if (text.find_first_of(".eE") != std::string_view::npos) {
    pos_ = start;
    return invalid_type("i64");
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The grammar sets no size limit, so the range is enforced here: 9223372036854775808 is one too
  // large and fails.
  if (ec != std::errc() || end != text.data() + text.size()) {
    pos_ = start;
    return error(fmt::format("invalid value: integer `{}`, expected i64", text));
  }
  return value;
}

common::Result<std::int32_t> Reader::read_i32() {
  if (peek() != Token::kNumber) return invalid_type("i32");
  std::size_t start = pos_;
  NEMLO_TRY_ASSIGN(std::string_view text, scan_number());
  // Rewinding at once lets both failures below report the start of the number; pos_ moves past it
  // again only on success.
  pos_ = start;
  if (text.find_first_of(".eE") != std::string_view::npos) return invalid_type("i32");
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return error(fmt::format("invalid value: integer `{}`, expected i32", text));
  }
  pos_ = start + text.size();
  return value;
}

common::Result<double> Reader::read_number() {
  if (peek() != Token::kNumber) return invalid_type("f64");
  std::size_t start = pos_;
  NEMLO_TRY_ASSIGN(std::string_view text, scan_number());
  // `1e400` gives nullopt and becomes an error, while `1e-400` is too small and reads as 0.
  std::optional<double> value = to_double(text);
  if (!value) {
    pos_ = start;
    return error("number out of range");
  }
  return *value;
}

common::Status Reader::skip_scalar() {
  switch (peek()) {
    case Token::kEnd:
      return error("EOF while parsing a value");
    case Token::kInvalid:
      return error("expected value");
    case Token::kString: {
      // The string is decoded and dropped, since decoding is also what checks its escapes and
      // UTF-8.
      auto text = scan_string();
      if (!text.ok()) return std::move(text).error();
      return common::ok();
    }
    case Token::kNumber:
      NEMLO_TRY(scan_number());
      return common::ok();
    case Token::kTrue:
      return expect_literal("true");
    case Token::kFalse:
      return expect_literal("false");
    case Token::kNull:
      return expect_literal("null");
    case Token::kObject:
    case Token::kArray:
      break;
  }
  return error("expected value");
}

// Passes over one whole value without recursion. For `{"a":[1]}`, open grows to `{` and then `{[`;
// after the 1, has_element() sees the bracket and next_key() sees the brace, so both are popped
// and the loop ends.
common::Status Reader::skip() {
  std::string open;  // '{' or '[' for each container open inside the skipped value
  while (true) {
    Token token = peek();
    if (token == Token::kObject || token == Token::kArray) {
      open += text_[pos_];
      ++pos_;
      // Containers are opened here without begin_object() or begin_array(), so the flag must be
      // set by hand, or the first member would need a comma before it.
      first_ = true;
    } else {
      NEMLO_TRY(skip_scalar());
    }
    // Close what ends here; stop at the next member or element that is due.
    while (!open.empty()) {
      if (open.back() == '{') {
        NEMLO_TRY_ASSIGN(auto key, next_key());
        // The key is consumed and its value is due, so the outer loop takes another turn.
        if (key) break;
      } else {
        NEMLO_TRY_ASSIGN(bool more, has_element());
        if (more) break;
      }
      open.pop_back();
    }
    if (open.empty()) return common::ok();
  }
}

// The view covers the value from its first byte to its last, without the white space around it. It
// points into the reader's text and holds no copy.
common::Result<std::string_view> Reader::raw_value() {
  skip_space();
  std::size_t start = pos_;
  NEMLO_TRY(skip());
  return text_.substr(start, pos_ - start);
}

common::Result<nlohmann::json> Reader::read_value() {
  // The text is passed over twice: skip() checks it against this reader's grammar, then the parser
  // builds the tree. If the parser still refuses it, the error position is just past the value.
  NEMLO_TRY_ASSIGN(std::string_view raw, raw_value());
  auto parsed = common::json::parse(raw);
  if (parsed.is_discarded()) return error("invalid JSON value");
  return parsed;
}

// Needed after the last read, since the typed reads stop at the end of their value: `01` read as
// an integer gives 0 and is refused only here.
common::Status Reader::finish() {
  skip_space();
  if (pos_ != text_.size()) return error("trailing characters");
  return common::ok();
}

}  // namespace darurored::json

// Identifier, time and string text forms of the wire. Parsers accept exactly the documented shapes
// and check every field's range; writers produce the one canonical form of each value.
#include "darurored/wire/text_forms.h"

#include <array>
#include <chrono>
#include <cstdint>

namespace darurored::wire {
namespace {

// Value of each hexadecimal digit, -1 for every other byte.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
  std::array<std::int8_t, 256> values{};
  // Zero is a real digit value, so the table is filled with -1 first; otherwise 'g' would read as
  // 0.
  values.fill(-1);
  for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    values['a' + i] = static_cast<std::int8_t>(10 + i);
    values['A' + i] = static_cast<std::int8_t>(10 + i);
  }
  return values;
}();

// Where each byte's two digits begin, without and with hyphens.
constexpr std::array<std::uint8_t, 16> kPlainDigitPairs{0,  2,  4,  6,  8,  10, 12, 14,
                                                        16, 18, 20, 22, 24, 26, 28, 30};
constexpr std::array<std::uint8_t, 16> kHyphenatedDigitPairs{0,  2,  4,  6,  9,  11, 14, 16,
                                                             19, 21, 24, 26, 28, 30, 32, 34};

// 32 hexadecimal digits, with hyphens at positions 8, 13, 18 and 23 when `hyphenated`.
std::optional<common::Uuid> parse_hex_uuid(std::string_view text, bool hyphenated) {
  // The length is not checked here: parse_uuid passes exactly 36 characters when `hyphenated` and
  // 32 otherwise, and the fixed indexes rely on that.
  if (hyphenated && (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')) {
    return std::nullopt;
  }
  const auto& pairs = hyphenated ? kHyphenatedDigitPairs : kPlainDigitPairs;
  common::Uuid id;
  int invalid = 0;  // negative once any digit is not hexadecimal
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    const int high = kHexValues[static_cast<unsigned char>(text[pairs[i]])];
    const int low = kHexValues[static_cast<unsigned char>(text[pairs[i] + 1u])];
    // -1 has every bit set, so OR-ing it in keeps `invalid` negative for good, while digits 0 to
    // 15 never touch the sign. A byte computed from a bad digit is dropped with `id` after the
    // loop.
    invalid |= high | low;
    id.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  if (invalid < 0) return std::nullopt;
  return id;
}

// A cursor over a time text.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  bool done() const { return pos_ == text_.size(); }
  // The NUL returned at the end matches none of the characters accepted in this file, so accept
  // and fraction stop there. A real NUL in the text stops them too, but done() stays false and
  // parse_time rejects it.
  char peek() const { return done() ? '\0' : text_[pos_]; }
  bool accept(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool accept_any(std::string_view choices) {
    if (done() || choices.find(peek()) == std::string_view::npos) return false;
    ++pos_;
    return true;
  }
  // Exactly `count` decimal digits, or -1.
  int digits(std::size_t count) {
    // pos_ never exceeds the size, so the subtraction cannot wrap. On failure the cursor stays
    // where it was.
    if (text_.size() - pos_ < count) return -1;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = text_[pos_ + i];
      if (c < '0' || c > '9') return -1;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    return value;
  }
  // At least one fraction digit; nanoseconds from the first nine, or -1.
  std::int64_t fraction() {
    std::int64_t nanos = 0;
    std::size_t count = 0;
    while (peek() >= '0' && peek() <= '9') {
      // Digits past the ninth are consumed but dropped, so the value is truncated and cannot
      // overflow: ".1234567899" gives 123456789.
      if (count < 9) nanos = nanos * 10 + (peek() - '0');
      ++count;
      ++pos_;
    }
    if (count == 0) return -1;
    // ".12" reads 12 with count 2, and seven multiplications make it 120000000.
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
    return nanos;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool is_leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  // `month` must be 1 to 12; parse_time checks it before calling.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March so that the leap day comes last; January and February belong to
  // the year before.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted to round down: January of year 0
  // becomes year -1, era -1, year_of_era 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // For 1970-01-01 the year is 1969, era 4, year_of_era 369 and day_of_year 306, so day_of_era is
  // 135080 and 584388 + 135080 - 719468 gives 0.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// Minutes east of UTC from "Z", "z", "+HH:MM", "+HHMM" (or "-"); nullopt otherwise.
std::optional<int> scan_offset(Scanner& s) {
  if (s.accept_any("Zz")) return 0;
  int sign = s.accept('+') ? 1 : (s.accept('-') ? -1 : 0);
  if (sign == 0) return std::nullopt;
  int hours = s.digits(2);
  // The result is ignored because the colon is optional: "+0530" and "+05:30" both give 330.
  // Minutes are not optional, so "+05" fails.
  s.accept(':');
  int minutes = s.digits(2);
  if (hours < 0 || minutes < 0 || hours > 23 || minutes > 59) return std::nullopt;
  return sign * (hours * 60 + minutes);
}

char hex_digit(unsigned value) {
  return "0123456789abcdef"[value & 0xF];
}

}  // namespace

std::optional<common::Uuid> parse_uuid(std::string_view text) {
  // The length alone picks the form: plain, hyphenated, braced, or with the lower-case URN prefix.
  switch (text.size()) {
    case 32:
      return parse_hex_uuid(text, false);
    case 36:
      return parse_hex_uuid(text, true);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_hex_uuid(text.substr(1, 36), true);
    case 45:
      if (text.substr(0, 9) != "urn:uuid:") return std::nullopt;
      return parse_hex_uuid(text.substr(9), true);
    default:
      return std::nullopt;
  }
}

std::optional<common::Time> parse_time(std::string_view text) {
  Scanner s(text);
  const int year = s.digits(4);
  if (year < 0 || !s.accept('-')) return std::nullopt;
  const int month = s.digits(2);
  if (month < 1 || month > 12 || !s.accept('-')) return std::nullopt;
  const int day = s.digits(2);
  // The month was checked above, which days_in_month needs. A failed digits() returns -1 and falls
  // out through the same range checks.
  if (day < 1 || day > days_in_month(year, month) || !s.accept_any("Tt ")) return std::nullopt;
  const int hour = s.digits(2);
  if (hour < 0 || hour > 23 || !s.accept(':')) return std::nullopt;
  const int minute = s.digits(2);
  if (minute < 0 || minute > 59 || !s.accept(':')) return std::nullopt;
  const int second = s.digits(2);
  if (second < 0 || second > 59) return std::nullopt;
  std::int64_t nanos = 0;
  if (s.accept('.')) {
    nanos = s.fraction();
    if (nanos < 0) return std::nullopt;
  }
  std::optional<int> offset = scan_offset(s);
  if (!offset || !s.done()) return std::nullopt;

  // Seconds since the epoch fit easily; nanoseconds must fit the 64 bits of Time.
  const std::int64_t seconds =
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
      hour * 3600 + (minute - *offset) * 60 + second;
  // The fraction is added even before 1970: 1969-12-31T23:59:59.5Z is -1 second plus 500000000, so
  // -500000000. Year 9999 fits in seconds but overflows here and is refused.
  std::int64_t total = 0;
  if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &total) ||
      __builtin_add_overflow(total, nanos, &total)) {
    return std::nullopt;
  }
  return common::Time(std::chrono::nanoseconds(total));
}

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run = 0;  // start of the characters not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up pass through unchanged, so UTF-8 sequences stay whole and are not
    // validated.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    out.push_back('\\');
    switch (c) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '\b':
        out.push_back('b');
        break;
      case '\t':
        out.push_back('t');
        break;
      case '\n':
        out.push_back('n');
        break;
      case '\f':
        out.push_back('f');
        break;
      case '\r':
        out.push_back('r');
        break;
      default:
        out += "u00";
        out.push_back(hex_digit(c >> 4));
        out.push_back(hex_digit(c));
    }
  }
  out.append(text, run, text.size() - run);
  out.push_back('"');
}

void append_json_uuid(std::string& out, const common::Uuid& id) {
  out.push_back('"');
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    // Hyphens before these bytes give the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex_digit(id.bytes[i] >> 4));
    out.push_back(hex_digit(id.bytes[i]));
  }
  out.push_back('"');
}

void append_json_time(std::string& out, common::Time time) {
  out.push_back('"');
  out += common::format_rfc3339(time);
  out.push_back('"');
}

}  // namespace darurored::wire

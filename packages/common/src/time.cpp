// Formatting and parsing of the time texts. Parsing is hand-written so that every accepted shape is
// explicit and anything else is an error naming the text.
#include "common/time.h"

#include <date/date.h>
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace common {
namespace {

using std::chrono::nanoseconds;

// Writes `value` as exactly `width` decimal digits ending before `end`.
void put_digits(char* end, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// ".mmm", ".uuuuuu" or ".nnnnnnnnn", the shortest of the three that holds the fraction exactly;
// nothing for a whole second. Returns the number of characters written.
std::size_t put_fraction(char* at, std::int64_t nanos) {
  if (nanos == 0) return 0;
  int width = 9;
  auto value = static_cast<std::uint64_t>(nanos);
  if (nanos % 1'000'000 == 0) {
    width = 3;
    value /= 1'000'000;
  } else if (nanos % 1'000 == 0) {
    width = 6;
    value /= 1'000;
  }
  at[0] = '.';
  put_digits(at + 1 + width, value, width);
  return static_cast<std::size_t>(1 + width);
}

// Written digit by digit into a buffer: a time is written for every stored row and pushed record,
// and a formatting library call per field cost several thousand instructions per time.
std::string format_with(Time time, char separator, std::string_view zone) {
  auto day = std::chrono::floor<date::days>(time);
  date::year_month_day ymd{day};
  date::hh_mm_ss<nanoseconds> tod{time - day};
  // A 64-bit count of nanoseconds holds only the years 1677 to 2262: always four digits.
  const auto year = static_cast<std::uint64_t>(static_cast<int>(ymd.year()));
  char text[48];
  put_digits(text + 4, year, 4);
  text[4] = '-';
  put_digits(text + 7, static_cast<unsigned>(ymd.month()), 2);
  text[7] = '-';
  put_digits(text + 10, static_cast<unsigned>(ymd.day()), 2);
  text[10] = separator;
  put_digits(text + 13, static_cast<std::uint64_t>(tod.hours().count()), 2);
  text[13] = ':';
  put_digits(text + 16, static_cast<std::uint64_t>(tod.minutes().count()), 2);
  text[16] = ':';
  put_digits(text + 19, static_cast<std::uint64_t>(tod.seconds().count()), 2);
  const std::size_t size = 19 + put_fraction(text + 19, tod.subseconds().count());
  const std::size_t zone_size = std::min(zone.size(), sizeof text - size);
  std::copy_n(zone.data(), zone_size, text + size);
  return std::string(text, size + zone_size);
}

// A cursor over the text being parsed.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  bool done() const { return pos_ == text_.size(); }
  char peek() const { return done() ? '\0' : text_[pos_]; }
  bool accept(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  std::optional<int> digits(std::size_t count) {
    if (text_.size() - pos_ < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    return value;
  }
  // Any number (at least one) of fraction digits; nanoseconds, extra digits truncated.
  std::optional<std::int64_t> fraction() {
    std::int64_t nanos = 0;
    std::size_t count = 0;
    while (peek() >= '0' && peek() <= '9') {
      if (count < 9) nanos = nanos * 10 + (peek() - '0');
      ++count;
      ++pos_;
    }
    if (count == 0) return std::nullopt;
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
    return nanos;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

struct Fields {
  int year, month, day, hour, minute, second = 0;
  std::int64_t nanos = 0;
  int offset_minutes = 0;
};

std::optional<Time> to_time(const Fields& f) {
  date::year_month_day ymd{date::year(f.year), date::month(static_cast<unsigned>(f.month)),
                           date::day(static_cast<unsigned>(f.day))};
  if (!ymd.ok() || f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
  if (f.year < 1678 || f.year > 2261) return std::nullopt;  // the range of 64-bit nanoseconds
  auto seconds = date::sys_days(ymd).time_since_epoch() + std::chrono::hours(f.hour) +
                 std::chrono::minutes(f.minute - f.offset_minutes) + std::chrono::seconds(f.second);
  return Time(std::chrono::duration_cast<nanoseconds>(seconds) + nanoseconds(f.nanos));
}

std::optional<Fields> scan_date(Scanner& s) {
  Fields f{};
  auto year = s.digits(4);
  if (!year || !s.accept('-')) return std::nullopt;
  auto month = s.digits(2);
  if (!month || !s.accept('-')) return std::nullopt;
  auto day = s.digits(2);
  if (!day) return std::nullopt;
  f.year = *year;
  f.month = *month;
  f.day = *day;
  return f;
}

// "+HH:MM" or "-HH:MM" into minutes east of UTC.
std::optional<int> scan_offset(Scanner& s) {
  int sign = s.accept('+') ? 1 : (s.accept('-') ? -1 : 0);
  if (sign == 0) return std::nullopt;
  auto hours = s.digits(2);
  if (!hours || !s.accept(':')) return std::nullopt;
  auto minutes = s.digits(2);
  if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return sign * (*hours * 60 + *minutes);
}

std::optional<Time> parse_db_shapes(std::string_view text) {
  Scanner s(text);
  std::optional<Fields> f = scan_date(s);
  if (!f || !(s.accept(' ') || s.accept('T'))) return std::nullopt;
  auto hour = s.digits(2);
  if (!hour || !s.accept(':')) return std::nullopt;
  auto minute = s.digits(2);
  if (!minute) return std::nullopt;
  f->hour = *hour;
  f->minute = *minute;
  if (s.accept(':')) {
    auto second = s.digits(2);
    if (!second) return std::nullopt;
    f->second = *second;
    if (s.accept('.')) {
      auto nanos = s.fraction();
      if (!nanos) return std::nullopt;
      f->nanos = *nanos;
    }
  }
  if (!s.done() && !s.accept('Z')) {
    auto offset = scan_offset(s);
    if (!offset) return std::nullopt;
    f->offset_minutes = *offset;
  }
  if (!s.done()) return std::nullopt;
  return to_time(*f);
}

// The value of eight ASCII digits, or nothing when one is not a digit, read as one 64-bit word:
// most stored times have nine fraction digits.
std::optional<std::uint32_t> eight_digits(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  const std::uint64_t values = word - 0x3030303030303030u;
  // A byte below '0' wraps to 0xD0 or more, one above '9' reaches 0x10 once 6 is added.
  if (((values | (values + 0x0606060606060606u)) & 0xF0F0F0F0F0F0F0F0u) != 0) return std::nullopt;
  std::uint64_t v = word & 0x0F0F0F0F0F0F0F0Fu;     // the first digit in the lowest byte
  v = (v * 2561) >> 8;                              // pairs of digits in 16-bit lanes
  v = ((v & 0x00FF00FF00FF00FFu) * 6553601) >> 16;  // groups of four in 32-bit lanes
  return static_cast<std::uint32_t>(((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32);
}

// The form the program stores, "YYYY-MM-DD HH:MM:SS[.fraction]+00:00", read at fixed positions.
// Returns nothing for anything else or anything out of range, so the general reader decides (and
// words the error); what it accepts it reads to the same instant as the general reader.
std::optional<Time> parse_stored_form(std::string_view text) {
  constexpr std::string_view kZone = "+00:00";
  constexpr std::size_t kPrefix = 19;  // "YYYY-MM-DD HH:MM:SS"
  if (text.size() < kPrefix + kZone.size() || !text.ends_with(kZone)) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  auto digit = [text](std::size_t at) { return static_cast<unsigned char>(text[at]) - 48u; };
  // Written out: a loop over the positions is not unrolled at the usual optimisation level.
  const bool out_of_range = (digit(0) > 9) | (digit(1) > 9) | (digit(2) > 9) | (digit(3) > 9) |
                            (digit(5) > 9) | (digit(6) > 9) | (digit(8) > 9) | (digit(9) > 9) |
                            (digit(11) > 9) | (digit(12) > 9) | (digit(14) > 9) | (digit(15) > 9) |
                            (digit(17) > 9) | (digit(18) > 9);
  if (out_of_range) return std::nullopt;
  auto pair = [&](std::size_t at) { return static_cast<int>(digit(at) * 10 + digit(at + 1)); };
  Fields f{};
  f.year = pair(0) * 100 + pair(2);
  f.month = pair(5);
  f.day = pair(8);
  f.hour = pair(11);
  f.minute = pair(14);
  f.second = pair(17);
  const std::string_view fraction = text.substr(kPrefix, text.size() - kPrefix - kZone.size());
  if (!fraction.empty()) {
    if (fraction.size() < 2 || fraction[0] != '.') return std::nullopt;
    std::int64_t nanos = 0;
    std::size_t i = 1;
    if (fraction.size() > 8) {  // eight digits or more: the first eight at once
      const std::optional<std::uint32_t> first = eight_digits(fraction.data() + 1);
      if (!first) return std::nullopt;
      nanos = *first;
      i = 9;
    }
    for (; i < fraction.size(); ++i) {
      const unsigned value = digit(kPrefix + i);
      if (value > 9) return std::nullopt;
      if (i <= 9) nanos = nanos * 10 + value;
    }
    for (i = fraction.size(); i <= 9; ++i) nanos *= 10;
    f.nanos = nanos;
  }
  return to_time(f);
}

std::optional<Time> parse_julian_day(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t digits = 0, points = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || points > 1) return std::nullopt;
  // strtod, unlike std::stod, reports an over-long number as infinity instead of throwing.
  std::string digits_text(text);
  double day = std::strtod(digits_text.c_str(), nullptr);
  double unix_seconds = (day - 2440587.5) * 86400.0;
  if (!(std::fabs(unix_seconds) < 9.2e9)) return std::nullopt;
  return Time(
      nanoseconds(static_cast<std::int64_t>(std::llround(unix_seconds * 1000.0)) * 1'000'000));
}

}  // namespace

std::string format_db_time(Time time) {
  return format_with(time, ' ', "+00:00");
}
std::string format_rfc3339(Time time) {
  return format_with(time, 'T', "Z");
}

Result<Time> parse_db_time(std::string_view text) {
  if (auto time = parse_stored_form(text)) return *time;
  if (auto time = parse_db_shapes(text)) return *time;
  if (auto time = parse_julian_day(text)) return *time;
  return Error(fmt::format("Invalid datetime {}", text));
}

Result<Time> parse_rfc3339(std::string_view text) {
  Scanner s(text);
  std::optional<Fields> f = scan_date(s);
  bool ok = f && (s.accept('T') || s.accept('t'));
  std::optional<int> hour, minute, second;
  if (ok) hour = s.digits(2);
  ok = ok && hour && s.accept(':');
  if (ok) minute = s.digits(2);
  ok = ok && minute && s.accept(':');
  if (ok) second = s.digits(2);
  ok = ok && second;
  if (ok) {
    f->hour = *hour;
    f->minute = *minute;
    f->second = *second;
    if (s.accept('.')) {
      auto nanos = s.fraction();
      ok = nanos.has_value();
      if (ok) f->nanos = *nanos;
    }
  }
  if (ok && !(s.accept('Z') || s.accept('z'))) {
    auto offset = scan_offset(s);
    ok = offset.has_value();
    if (ok) f->offset_minutes = *offset;
  }
  if (ok && s.done()) {
    if (auto time = to_time(*f)) return *time;
  }
  return Error(fmt::format("invalid RFC 3339 date-time {}", text));
}

}  // namespace common

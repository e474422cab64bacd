// The double value of a JSON number, shared by the strict JSON readers of this package.
//
// A number too large for a double is out of range; one too small for the smallest subnormal
// rounds to zero of its sign, as a correctly rounding conversion does.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace darurored::json {

// Whether a number of the JSON grammar that the double conversion reported as out of range is too
// large (rather than too small): the decimal order of its first significant digit is not negative.
inline bool is_overflow(std::string_view number) {
  std::size_t at = !number.empty() && number.front() == '-' ? 1 : 0;
  std::int64_t order = -1;  // decimal order of the first significant digit seen so far
  std::int64_t integer_digits = 0;
  bool significant = false;
  for (; at < number.size() && number[at] >= '0' && number[at] <= '9'; ++at) {
    if (!significant && number[at] != '0') {
      significant = true;
      integer_digits = 0;
    }
    if (significant) ++integer_digits;
  }
  if (significant) order = integer_digits - 1;
  if (at < number.size() && number[at] == '.') {
    for (++at; at < number.size() && number[at] >= '0' && number[at] <= '9'; ++at) {
      if (!significant) {
        --order;
        significant = number[at] != '0';
      }
    }
  }
  if (!significant) return false;  // zero never overflows
  std::int64_t exponent = 0;
  if (at < number.size()) {  // 'e' or 'E', an optional sign, digits
    ++at;
    bool negative = at < number.size() && number[at] == '-';
    if (at < number.size() && (number[at] == '-' || number[at] == '+')) ++at;
    for (; at < number.size(); ++at) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[at] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return order + exponent >= 0;
}

// The nearest double to a number of the JSON grammar, or nullopt when it is too large for one.
inline std::optional<double> to_double(std::string_view number) {
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (error == std::errc()) return value;
  if (error != std::errc::result_out_of_range || is_overflow(number)) return std::nullopt;
  return !number.empty() && number.front() == '-' ? -0.0 : 0.0;
}

// Whether a number of the JSON grammar converts to a finite double.
inline bool is_finite_double(std::string_view number) {
  return to_double(number).has_value();
}

}  // namespace darurored::json

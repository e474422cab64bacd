// UTC times and their three text forms.
//
// - database text (user.db): "2026-09-12 08:15:30.120+00:00", fraction written only when non-zero,
//   with 3, 6 or 9 digits, the fewest that hold it exactly;
// - RFC 3339 for JSON and the backend: "2026-09-12T08:15:30.120Z", the same fraction rule;
// - query text, "%Y-%m-%dT%H:%M:%S%.fZ", which is the same text as RFC 3339 here.
// One instant always gives one text, and a later instant a greater text.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/error.h"

namespace common {

using Time = std::chrono::sys_time<std::chrono::nanoseconds>;

std::string format_db_time(Time time);
std::string format_rfc3339(Time time);
inline std::string format_query_time(Time time) {
  return format_rfc3339(time);
}

// Reads the database forms: "YYYY-MM-DD", a blank or "T", "HH:MM" or "HH:MM:SS[.fraction]", then
// nothing, "Z" or "+HH:MM"/"-HH:MM"; or a plain number, taken as a Julian day number.
// Fails with "Invalid datetime {text}".
Result<Time> parse_db_time(std::string_view text);

// Reads an RFC 3339 date-time with any offset and any number of fraction digits, converted to UTC.
Result<Time> parse_rfc3339(std::string_view text);

// Microseconds since the Unix epoch, the time form of dictionary.db.
inline std::int64_t to_unix_micros(Time time) {
  return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}
inline Time from_unix_micros(std::int64_t micros) {
  return Time(std::chrono::microseconds(micros));
}

}  // namespace common

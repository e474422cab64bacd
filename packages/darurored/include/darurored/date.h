// UTC times as the query text of the backend API: "%Y-%m-%dT%H:%M:%S%.fZ".
//
// Pure functions; safe on any thread.
#pragma once

#include <string>

#include "common/time.h"

namespace darurored::date {

// The one operation of the query-time capability.
struct Iso8601Format {
  // Four-digit year ... seconds, then no fraction (zero) or 3, 6 or 9 digits, then "Z".
  static std::string to_iso8601(common::Time time);
};

inline std::string to_iso8601(common::Time time) {
  return Iso8601Format::to_iso8601(time);
}

}  // namespace darurored::date

// Query times: the RFC 3339 UTC text of common::time, whose fraction rule is the same.
#include "darurored/date.h"

namespace darurored::date {

std::string Iso8601Format::to_iso8601(common::Time time) {
  return common::format_query_time(time);
}

}  // namespace darurored::date

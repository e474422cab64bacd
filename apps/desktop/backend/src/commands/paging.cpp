// Paging checks. The end of the requested page is computed in 64 bits: a page the 32-bit store
// arithmetic cannot reach is refused instead of wrapping to a negative offset or limit.
#include "commands/paging.h"

#include <fmt/format.h>

#include <limits>

namespace nemlo_lib::commands::paging {

std::string debug(const std::optional<std::int32_t>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

common::Status check(const std::optional<std::int32_t>& page,
                     const std::optional<std::int32_t>& per_page) {
  if (page && *page < 1) {
    return common::Error(fmt::format("page must be at least 1, not {}", *page));
  }
  if (per_page && (*per_page < 1 || *per_page > kMaxPerPage)) {
    return common::Error(
        fmt::format("perPage must be from 1 to {}, not {}", kMaxPerPage, *per_page));
  }
  const std::int64_t end = std::int64_t{page.value_or(1)} * std::int64_t{per_page.value_or(20)};
  if (end >= std::numeric_limits<std::int32_t>::max()) {
    return common::Error(fmt::format("page {} is out of range", page.value_or(1)));
  }
  return common::ok();
}

}  // namespace nemlo_lib::commands::paging

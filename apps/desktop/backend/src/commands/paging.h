// The paging arguments of the list commands: their diagnostic form in log lines and the check that
// keeps them in the range the stores can page with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"

namespace nemlo_lib::commands::paging {

inline constexpr std::int32_t kMaxPerPage = 100;

// "Some(3)" or "None".
std::string debug(const std::optional<std::int32_t>& value);

// Absent values take the store's defaults. A page below 1, a page size outside 1 to 100, or a page
// whose end lies beyond the 32-bit offsets the stores compute with, is refused.
common::Status check(const std::optional<std::int32_t>& page,
                     const std::optional<std::int32_t>& per_page);

}  // namespace nemlo_lib::commands::paging

// Small text helpers of the core library.
#pragma once

#include <string>
#include <string_view>

namespace zari::utils {

// Makes user text one FTS5 string (a phrase): inner double quotes doubled, the whole in double
// quotes, so that no character of it acts as an FTS5 operator; a NUL becomes a blank. Always bind
// the result as a value.
std::string escape_fts_string(std::string_view text);

}  // namespace zari::utils

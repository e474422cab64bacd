// Debug renderings of values for log lines and error texts.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace common {

// `text` in double quotes with backslash escapes for quotes, backslashes, line breaks, tabs, NUL
// and other control characters (as "\u{1f}"), so that no text can forge a line or a field.
std::string debug_quoted(std::string_view text);

}  // namespace common

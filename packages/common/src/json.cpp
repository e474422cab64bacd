// Nesting check and bounded parse of outside JSON text.
//
// The check is one pass over the bytes: brackets outside strings move the depth, a backslash inside
// a string skips the byte after it. It stops at the first level past the bound, so its cost is
// never more than the parse that follows.
#include "common/json.h"

#include <fmt/format.h>

namespace common::json {

bool nests_deeper_than(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

Status check_depth(std::string_view text, std::size_t max_depth) {
  if (!nests_deeper_than(text, max_depth)) return ok();
  return Error(fmt::format("JSON nests deeper than {} levels", max_depth));
}

nlohmann::json parse(std::string_view text, std::size_t max_depth) {
  if (nests_deeper_than(text, max_depth)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace common::json

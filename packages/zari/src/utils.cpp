// Escaping of full-text search terms.
#include "zari/utils.h"

namespace zari::utils {

std::string escape_fts_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    // SQLite reads the MATCH operand up to its first NUL, which would leave the phrase open;
    // a blank keeps the words on either side apart, as the tokenizer would.
    out += c == '\0' ? ' ' : c;
  }
  out += '"';
  return out;
}

}  // namespace zari::utils

// The chained error value: rendering the whole chain for logs.
#include "common/error.h"

namespace common {

std::string Error::chain() const {
  std::string text;
  for (const Link& link : links_) {
    if (!text.empty()) text += ": ";
    text += link.message;
  }
  return text;
}

}  // namespace common

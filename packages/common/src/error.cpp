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

Error Error::with_secret_replaced(std::string_view secret, std::string_view mark) const {
  Error copy = *this;
  if (secret.empty()) return copy;
  for (Link& link : copy.links_) {
    std::string& text = link.message;
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + mark.size())) {
      text.replace(at, secret.size(), mark);
    }
  }
  return copy;
}

}  // namespace common

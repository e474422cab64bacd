// The client's product token.
#include "darurored/version.h"

#include <string>

#include "nemlo/build_settings.h"

namespace darurored {

std::string_view user_agent() {
  static const std::string agent = std::string("nemlo/") + std::string(nemlo::build::kVersion);
  return agent;
}

}  // namespace darurored

// Program entry: for now it announces its version and exits.
#include <fmt/format.h>

#include "nemlo/build_settings.h"

int main() {
  fmt::print("nemlo {}\n", nemlo::build::kVersion);
  return 0;
}

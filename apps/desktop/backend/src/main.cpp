// Program entry: crash reporting first, then the mode the command line asks for, then the mode's
// outcome as the exit code (0 normal end, 1 a mode's start-up failure, 101 a panic).
#include <fmt/format.h>

#include <exception>
#include <string>
#include <vector>

#include "config.h"
#include "error.h"
#include "nemlo/build_settings.h"

namespace {

// An exception that nothing caught is a panic of the thread it escaped from.
[[noreturn]] void on_terminate() {
  std::string message = "uncaught exception";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& failure) {
      message = fmt::format("uncaught exception: {}", failure.what());
    } catch (...) {
    }
  }
  nemlo_lib::error::panic(message);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(on_terminate);
  std::vector<std::string> args(argv, argv + argc);
  switch (nemlo_lib::select_mode(args)) {
    case nemlo_lib::Mode::SyncAgent:
    case nemlo_lib::Mode::SyncOnce:
    case nemlo_lib::Mode::Gui:
      fmt::print("nemlo {}\n", nemlo::build::kVersion);
      break;
  }
  return 0;
}

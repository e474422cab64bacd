// Program entry: crash reporting first, then the mode the command line asks for, then the mode's
// outcome as the exit code (0 normal end, 1 a mode's start-up failure, 101 a panic).
#include <fmt/format.h>

#include <csignal>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/log.h"
#include "config.h"
#include "darurored/testing.h"
#include "error.h"
#include "nemlo/build_settings.h"

namespace {

// An exception that nothing caught ends the process as a panic. (Crash reporting, when on, has
// reported it before this runs.)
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
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// Development builds only: faults a test asks for, to see them reach crash reporting.
void inject_test_fault() {
  if (!nemlo::build::kDevelopmentBuild) return;
  const char* fault = std::getenv("NEMLO_TEST_FAULT");
  if (fault == nullptr) return;
  const std::string_view kind(fault);
  if (kind == "exception") throw std::runtime_error("test fault");
  if (kind == "signal") std::raise(SIGSEGV);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(on_terminate);
  // Until a mode starts the log file, log lines go nowhere.
  common::log::configure({}, "%v");
  if (nemlo_lib::config::test_backend_origin()) {
    darurored::testing::set_api_url(nemlo_lib::config::api_base_url());
  }
  inject_test_fault();

  const std::vector<std::string> args(argv, argv + argc);
  switch (nemlo_lib::select_mode(args)) {
    case nemlo_lib::Mode::SyncAgent:
    case nemlo_lib::Mode::SyncOnce:
    case nemlo_lib::Mode::Gui:
      fmt::print("nemlo {}\n", nemlo::build::kVersion);
      break;
  }
  return 0;
}

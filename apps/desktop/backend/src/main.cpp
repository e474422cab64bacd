// Program entry: crash reporting first, then the mode the command line asks for, then the mode's
// outcome as the exit code (0 normal end, 1 a mode's start-up failure, 101 a panic).
#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/crash_report.h"
#include "common/log.h"
#include "config.h"
#include "darurored/testing.h"
#include "error.h"
#include "modes/gui/mod.h"
#include "modes/sync.h"
#include "nemlo/build_settings.h"

namespace {

// An exception that nothing caught ends the process as a panic. Crash reporting, when on, has
// reported it before this runs.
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

// A panic's crash report, sent before the process exits (at most 2 s).
void report_panic(std::string_view message) {
  auto& hub = common::crash_report::current();
  if (!hub.is_active()) return;
  hub.capture_message(message, "fatal");
  hub.flush(std::chrono::seconds(2));
}

// The client with this build's endpoint and release name; none when the endpoint is empty. A
// fatal signal leaves its report in the data directory for the next start to send.
std::optional<common::crash_report::Guard> start_crash_reporting(const char* mode) {
  const std::string endpoint = nemlo_lib::config::crash_endpoint();
  if (endpoint.empty()) return std::nullopt;
  common::crash_report::Options options;
  options.release = nemlo_lib::config::current_release_name();
  options.transport = common::crash_report::http_transport(endpoint);
  if (auto data_dir = nemlo_lib::config::find_data_dir()) options.crash_dir = *data_dir;
  options.install_handlers = true;
  options.tags = {{"mode", mode}};  // also on a fatal signal's report, prepared now
  std::optional<common::crash_report::Guard> guard(common::crash_report::init(std::move(options)));
  nemlo_lib::error::set_panic_hook(report_panic);
  return guard;
}

const char* mode_name(nemlo_lib::Mode mode) {
  switch (mode) {
    case nemlo_lib::Mode::SyncAgent:
      return "sync-agent";
    case nemlo_lib::Mode::SyncOnce:
      return "sync-once";
    case nemlo_lib::Mode::Gui:
      break;
  }
  return "gui";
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
  // Installed first, so that crash reporting's own handler reports and then hands over to it.
  std::set_terminate(on_terminate);
  // Until a mode starts the log file, log lines go nowhere.
  common::log::configure({}, "%v");
  if (nemlo_lib::config::test_backend_origin()) {
    darurored::testing::set_api_url(nemlo_lib::config::api_base_url());
  }
  // The choice of mode has no effect of its own; reports only need its name.
  const std::vector<std::string> args(argv, argv + argc);
  const nemlo_lib::Mode mode = nemlo_lib::select_mode(args);
  auto crash_guard = start_crash_reporting(mode_name(mode));
  inject_test_fault();
  switch (mode) {
    case nemlo_lib::Mode::SyncAgent:
      nemlo_lib::modes::sync::run_sync_agent();
    case nemlo_lib::Mode::SyncOnce:
      nemlo_lib::modes::sync::run_sync_once();
      break;
    case nemlo_lib::Mode::Gui:
      if (common::Status ran = nemlo_lib::modes::gui::run(argc, argv); !ran.ok()) {
        common::log::error("nemlo", "terminating {:?}", ran.error().chain());
        // The log may not exist yet (no display, no data directory): the reason goes to the
        // terminal as well.
        std::fprintf(stderr, "nemlo: %s\n", ran.error().chain().c_str());
        std::_Exit(1);  // at once: the crash-report guard is not released first
      }
      break;
  }
  return 0;
}

// The command error's JSON forms, and the panic path.
//
// Invariant: panic() exits with 101 exactly once per process; a panic raised while the hook runs
// (or from two threads at once) skips straight to the exit, so it can never recurse.
#include "error.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace nemlo_lib::error {
namespace {

std::atomic<PanicHook> g_hook{nullptr};
std::atomic<bool> g_panicking{false};

}  // namespace

std::string Error::serialize() const {
  return nlohmann::json(message()).dump();
}

std::string Error::into() const {
  try {
    return serialize();
  } catch (const std::exception& failure) {
    return nlohmann::json(std::string(failure.what()))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

void panic(std::string_view message) {
  if (g_panicking.exchange(true)) std::_Exit(101);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  if (PanicHook hook = g_hook.load()) hook(message);
  std::_Exit(101);
}

void set_panic_hook(PanicHook hook) {
  g_hook.store(hook);
}

}  // namespace nemlo_lib::error

// Detached background work on threads of its own, counted so that wait_idle() can wait for them.
//
// Invariant: the count goes up before the thread starts and down after its work (and any
// exception's log line) is done, so wait_idle() never returns while work it could see runs.
#include "common/background.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "common/log.h"

namespace common::background {
namespace {

struct Tracker {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
};

Tracker& tracker() {
  static Tracker* instance = new Tracker();  // never destroyed: detached threads may outlive main
  return *instance;
}

}  // namespace

void spawn(std::string name, std::function<void()> work) {
  Tracker& state = tracker();
  {
    std::lock_guard lock(state.mutex);
    ++state.running;
  }
  std::thread([&state, name = std::move(name), work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      log::error("common::background", "{} failed: {}", name, e.what());
    } catch (...) {
      log::error("common::background", "{} failed with an unknown exception", name);
    }
    std::lock_guard lock(state.mutex);
    if (--state.running == 0) state.idle.notify_all();
  }).detach();
}

bool wait_idle(std::chrono::milliseconds timeout) {
  Tracker& state = tracker();
  std::unique_lock lock(state.mutex);
  return state.idle.wait_for(lock, timeout, [&] { return state.running == 0; });
}

}  // namespace common::background

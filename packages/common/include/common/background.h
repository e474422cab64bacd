// Detached background work: the follow-up pushes and revocations that a command starts after its
// local commit and never waits for.
//
// Each piece of work runs on a thread of its own; an exception it throws is caught and logged
// under "common::background", never passed on. wait_idle() lets tests and orderly shutdowns wait
// until nothing runs. Every function may be called from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace common::background {

// Starts `work` and returns at once; `name` appears in the log line of an escaping exception.
void spawn(std::string name, std::function<void()> work);

// Waits until no spawned work is running; false when the time ran out first.
bool wait_idle(std::chrono::milliseconds timeout);

}  // namespace common::background

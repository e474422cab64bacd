// The task runtime: an Asio thread pool running C++20 coroutine tasks.
//
// A task is an asio::awaitable. spawn() starts one and returns a TaskHandle whose abort() cancels
// the task at its next suspension point (a sleep, any co_await). Blocking calls (database, HTTP)
// run inside tasks on the pool's threads. No exception leaves a task: spawn() catches it and logs
// it under the task's name, and cancellation ends the task quietly.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace common {

template <class T>
using Task = asio::awaitable<T>;

class Runtime {
 public:
  explicit Runtime(std::size_t threads);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Stops the pool: tasks still waiting are abandoned.
  ~Runtime();

  asio::thread_pool::executor_type executor() { return pool_.get_executor(); }
  // Waits until no work is left (for tests and headless runs that end).
  void join() { pool_.join(); }

 private:
  asio::thread_pool pool_;
};

// The handle of one spawned task. Dropping it leaves the task running.
class TaskHandle {
 public:
  struct State;
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Cancels the task at its next suspension point; it does not run again. Does nothing once the
  // task has finished or when the handle is empty.
  void abort();
  bool finished() const;

 private:
  std::shared_ptr<State> state_;
};

// Starts a task on the runtime. `name` appears in the log line of an escaping exception.
TaskHandle spawn(Runtime& runtime, Task<void> task, std::string name);

// Runs a plain function on the runtime, detached.
void spawn_blocking(Runtime& runtime, std::function<void()> work);

// Completes after the given time on the runtime's timer.
Task<void> sleep(std::chrono::steady_clock::duration duration);

// Runs a task to its end from a thread outside the runtime and returns its value (or rethrows).
template <class T>
T block_on(Runtime& runtime, Task<T> task) {
  return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
}

}  // namespace common

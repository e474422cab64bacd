// The task runtime: a pool of worker threads running C++20 coroutine tasks and plain work.
//
// A task is an asio::awaitable. spawn() starts one and returns a TaskHandle whose abort() cancels
// the task at its next suspension point (a sleep, any co_await). Blocking calls (database, HTTP)
// run inside tasks on the pool's threads. No exception leaves a task: spawn() catches it and logs
// it under the task's name, and cancellation ends the task quietly.
//
// Work goes to the worker that went idle last, so that a stream of short calls keeps landing on
// one thread (and the core whose caches hold what the last call used). Timers run on a thread of
// asio's own, which hands their completions to the workers. Every member may be called from any
// thread.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/execution.hpp>
#include <asio/execution_context.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace common {

template <class T>
using Task = asio::awaitable<T>;

class Runtime {
 public:
  class Executor;
  using executor_type = Executor;

  explicit Runtime(std::size_t threads);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Stops the pool: tasks still waiting are abandoned.
  ~Runtime();

  Executor executor();
  // Waits until no work is left (for tests and headless runs that end); the workers then stop.
  void join();

  struct Pool;  // the queue, the idle workers and the threads

 private:
  std::unique_ptr<Pool> pool_;
};

// One piece of queued work: a move-only callable run once.
class Job {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Job>>>
  explicit Job(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}
  void operator()() { impl_->run(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F&& function) : f(std::move(function)) {}
    explicit Impl(const F& function) : f(function) {}
    void run() override { std::move(f)(); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

// The runtime's executor for asio: blocking.possibly (runs at once when called on one of the
// runtime's workers) or blocking.never, and outstanding_work.tracked (keeps join() waiting while
// it exists) or untracked.
class Runtime::Executor {
 public:
  Executor(Pool& pool, bool never_blocks, bool tracks_work) noexcept;
  Executor(const Executor& other) noexcept;
  Executor(Executor&& other) noexcept;
  Executor& operator=(const Executor& other) noexcept;
  Executor& operator=(Executor&& other) noexcept;
  ~Executor();

  template <class F>
  void execute(F&& f) const {
    if (!never_blocks_ && running_in_this_thread()) {
      std::decay_t<F> local(std::forward<F>(f));
      std::move(local)();
      return;
    }
    submit(Job(std::forward<F>(f)));
  }
  // True on one of this runtime's workers.
  bool running_in_this_thread() const noexcept;

  asio::execution_context& query(asio::execution::context_t) const noexcept;
  asio::execution::blocking_t query(asio::execution::blocking_t) const noexcept {
    return never_blocks_ ? asio::execution::blocking_t(asio::execution::blocking.never)
                         : asio::execution::blocking_t(asio::execution::blocking.possibly);
  }
  asio::execution::outstanding_work_t query(asio::execution::outstanding_work_t) const noexcept {
    return tracks_work_
               ? asio::execution::outstanding_work_t(asio::execution::outstanding_work.tracked)
               : asio::execution::outstanding_work_t(asio::execution::outstanding_work.untracked);
  }
  Executor require(asio::execution::blocking_t::possibly_t) const noexcept {
    return Executor(*pool_, false, tracks_work_);
  }
  Executor require(asio::execution::blocking_t::never_t) const noexcept {
    return Executor(*pool_, true, tracks_work_);
  }
  Executor require(asio::execution::outstanding_work_t::tracked_t) const noexcept {
    return Executor(*pool_, never_blocks_, true);
  }
  Executor require(asio::execution::outstanding_work_t::untracked_t) const noexcept {
    return Executor(*pool_, never_blocks_, false);
  }

  friend bool operator==(const Executor& a, const Executor& b) noexcept {
    return a.pool_ == b.pool_ && a.never_blocks_ == b.never_blocks_ &&
           a.tracks_work_ == b.tracks_work_;
  }
  friend bool operator!=(const Executor& a, const Executor& b) noexcept { return !(a == b); }

 private:
  void submit(Job job) const;

  Pool* pool_;
  bool never_blocks_;
  bool tracks_work_;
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

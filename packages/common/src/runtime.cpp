// The runtime: a pool of workers over one queue, and tasks that each run on a strand of their own,
// so that the cancellation signal that abort() emits is never raced with the task's own use of it.
//
// Invariants: `outstanding` counts queued jobs, the job running on each worker and every tracked
// executor; join() returns once it reaches zero. An idle worker is on the `idle` stack exactly
// while it sleeps; new work wakes the top one (the last to go idle), whose caches are the warmest.
// Workers live in the pool until it is destroyed, so a worker is woken outside the lock safely.
#include "common/runtime.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "common/log.h"

namespace common {

struct Runtime::Pool : asio::execution_context {
  struct Worker {
    std::condition_variable wake;
    bool woken = false;  // guarded by the pool's mutex
    std::thread thread;
  };

  explicit Pool(std::size_t threads);
  void run(Worker& worker);
  void submit(Job job);
  void work_started() noexcept { outstanding.fetch_add(1, std::memory_order_relaxed); }
  void work_finished() noexcept;
  void join();
  void stop_and_join_workers();
  ~Pool();

  std::mutex mutex;
  std::deque<Job> queue;
  std::vector<Worker*> idle;  // back: the worker that went idle last
  bool stopped = false;
  std::atomic<std::size_t> outstanding{0};
  std::condition_variable drained;
  std::vector<std::unique_ptr<Worker>> workers;
};

namespace {

// The pool whose worker the calling thread is, if any.
thread_local const Runtime::Pool* current_pool = nullptr;

}  // namespace

Runtime::Pool::Pool(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) workers.push_back(std::make_unique<Worker>());
  for (auto& worker : workers)
    worker->thread = std::thread([this, &worker = *worker] { run(worker); });
}

void Runtime::Pool::run(Worker& worker) {
  current_pool = this;
  std::unique_lock lock(mutex);
  for (;;) {
    if (stopped) return;
    if (!queue.empty()) {
      {
        Job job = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        job();
      }  // the job's captures are gone before it counts as done
      work_finished();
      lock.lock();
      continue;
    }
    worker.woken = false;
    idle.push_back(&worker);
    worker.wake.wait(lock, [&] { return worker.woken || stopped; });
  }
}

void Runtime::Pool::submit(Job job) {
  work_started();
  Worker* wake = nullptr;
  {
    std::lock_guard lock(mutex);
    queue.push_back(std::move(job));
    if (!idle.empty()) {
      wake = idle.back();
      idle.pop_back();
      wake->woken = true;
    }
  }
  if (wake) wake->wake.notify_one();
}

void Runtime::Pool::work_finished() noexcept {
  if (outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    std::lock_guard lock(mutex);
    drained.notify_all();
  }
}

void Runtime::Pool::join() {
  {
    std::unique_lock lock(mutex);
    drained.wait(lock, [&] { return outstanding.load(std::memory_order_acquire) == 0; });
  }
  stop_and_join_workers();
}

void Runtime::Pool::stop_and_join_workers() {
  {
    std::lock_guard lock(mutex);
    stopped = true;
    idle.clear();
  }
  for (auto& worker : workers) {
    worker->wake.notify_all();
    if (worker->thread.joinable()) worker->thread.join();
  }
}

Runtime::Pool::~Pool() {
  stop_and_join_workers();
  // Timers and other services first (their pending handlers hold executors of this pool), then
  // the jobs nobody ran.
  shutdown();
  std::deque<Job> abandoned;
  {
    std::lock_guard lock(mutex);
    abandoned.swap(queue);
  }
  abandoned.clear();
}

Runtime::Runtime(std::size_t threads) : pool_(std::make_unique<Pool>(threads == 0 ? 1 : threads)) {}

Runtime::~Runtime() = default;

Runtime::Executor Runtime::executor() {
  return Executor(*pool_, false, false);
}

void Runtime::join() {
  pool_->join();
}

Runtime::Executor::Executor(Pool& pool, bool never_blocks, bool tracks_work) noexcept
    : pool_(&pool), never_blocks_(never_blocks), tracks_work_(tracks_work) {
  if (tracks_work_) pool_->work_started();
}

Runtime::Executor::Executor(const Executor& other) noexcept
    : Executor(*other.pool_, other.never_blocks_, other.tracks_work_) {}

Runtime::Executor::Executor(Executor&& other) noexcept
    : pool_(other.pool_), never_blocks_(other.never_blocks_), tracks_work_(other.tracks_work_) {
  other.tracks_work_ = false;
}

Runtime::Executor& Runtime::Executor::operator=(const Executor& other) noexcept {
  if (this != &other) *this = Executor(other);
  return *this;
}

Runtime::Executor& Runtime::Executor::operator=(Executor&& other) noexcept {
  if (this == &other) return *this;
  if (tracks_work_) pool_->work_finished();
  pool_ = other.pool_;
  never_blocks_ = other.never_blocks_;
  tracks_work_ = other.tracks_work_;
  other.tracks_work_ = false;
  return *this;
}

Runtime::Executor::~Executor() {
  if (tracks_work_) pool_->work_finished();
}

bool Runtime::Executor::running_in_this_thread() const noexcept {
  return current_pool == pool_;
}

asio::execution_context& Runtime::Executor::query(asio::execution::context_t) const noexcept {
  return *pool_;
}

void Runtime::Executor::submit(Job job) const {
  pool_->submit(std::move(job));
}

struct TaskHandle::State {
  explicit State(asio::strand<Runtime::Executor> s) : strand(std::move(s)) {}
  asio::strand<Runtime::Executor> strand;
  asio::cancellation_signal signal;
  std::atomic<bool> done{false};
};

void TaskHandle::abort() {
  if (!state_ || state_->done.load()) return;
  asio::post(state_->strand, [state = state_] {
    if (!state->done.load()) state->signal.emit(asio::cancellation_type::all);
  });
}

bool TaskHandle::finished() const {
  return !state_ || state_->done.load();
}

TaskHandle spawn(Runtime& runtime, Task<void> task, std::string name) {
  auto state = std::make_shared<TaskHandle::State>(asio::make_strand(runtime.executor()));
  asio::co_spawn(
      state->strand, std::move(task),
      asio::bind_cancellation_slot(
          state->signal.slot(), [state, name = std::move(name)](std::exception_ptr failure) {
            state->done.store(true);
            if (!failure) return;
            try {
              std::rethrow_exception(failure);
            } catch (const asio::system_error& e) {
              if (e.code() != asio::error::operation_aborted) {
                log::error("common::runtime", "task {} failed: {}", name, e.what());
              }
            } catch (const std::exception& e) {
              log::error("common::runtime", "task {} failed: {}", name, e.what());
            } catch (...) {
              log::error("common::runtime", "task {} failed", name);
            }
          }));
  return TaskHandle(std::move(state));
}

void spawn_blocking(Runtime& runtime, std::function<void()> work) {
  asio::post(runtime.executor(), [work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      log::error("common::runtime", "detached work failed: {}", e.what());
    } catch (...) {
      log::error("common::runtime", "detached work failed");
    }
  });
}

Task<void> sleep(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace common

// The runtime: every spawned task runs on a strand of its own, so that the cancellation signal that
// abort() emits is never raced with the task's own use of it.
#include "common/runtime.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "common/log.h"

namespace common {

struct TaskHandle::State {
  explicit State(asio::strand<asio::thread_pool::executor_type> s) : strand(std::move(s)) {}
  asio::strand<asio::thread_pool::executor_type> strand;
  asio::cancellation_signal signal;
  std::atomic<bool> done{false};
};

Runtime::Runtime(std::size_t threads) : pool_(threads == 0 ? 1 : threads) {}

Runtime::~Runtime() {
  pool_.stop();
  pool_.join();
}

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

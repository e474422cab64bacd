// The connection pool: shared state, the background worker and hand-out.
//
// Invariants, all under Shared::mutex:
// - `open` counts the connections that exist (idle ones and handed-out ones); the one the worker
//   is opening is not counted until it is ready, and open never exceeds max_size;
// - only the worker opens connections, one at a time, and never while holding the mutex; closing
//   (destroying a Connection) also happens outside the mutex;
// - after `stopping` is set nothing is added to `idle`; connections coming back are closed.
#include "sqlite/pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/log.h"

namespace sqlite {

namespace {
using Clock = std::chrono::steady_clock;
constexpr const char* kLogTarget = "sqlite::native";
constexpr const char* kTimedOut = "timed out waiting for connection";
}  // namespace

struct PooledConnection::Shared {
  struct Idle {
    Connection connection;
    Clock::time_point since;
  };

  Pool::Factory factory;
  std::uint32_t max_size = 1;
  PoolSettings settings;

  std::mutex mutex;
  std::condition_variable available;    // an idle connection was added
  std::condition_variable wake_worker;  // the worker has something to do
  std::vector<Idle> idle;               // back: the most recently returned
  std::uint32_t open = 0;
  std::uint32_t waiters = 0;
  bool stopping = false;
  std::optional<common::Error> last_error;
  std::thread worker;

  common::Error timed_out() const {
    if (!last_error) return common::Error(kTimedOut);
    return common::Error(std::string(kTimedOut) + ": " + last_error->chain());
  }

  bool wants_connection() const {
    std::size_t wanted = std::max<std::size_t>(settings.min_idle, waiters);
    return idle.size() < wanted && open < max_size;
  }

  void give_back(Connection connection) {
    // A caller that left a transaction open must not hand its locks to the next one.
    if (!connection.is_autocommit()) (void)connection.execute("ROLLBACK");
    std::unique_lock lock(mutex);
    if (stopping) {
      --open;
      lock.unlock();
      return;  // the connection closes here, outside the lock
    }
    idle.push_back({std::move(connection), Clock::now()});
    lock.unlock();
    available.notify_one();
  }

  void run_worker();
  void open_one(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds& delay,
                Clock::time_point& retry_at);
  void close_expired(std::unique_lock<std::mutex>& lock);
};

void PooledConnection::Shared::run_worker() {
  std::unique_lock lock(mutex);
  std::chrono::milliseconds delay = settings.first_retry_delay;
  Clock::time_point retry_at = Clock::time_point::min();
  Clock::time_point next_housekeeping = Clock::now() + settings.housekeeping_interval;
  while (!stopping) {
    Clock::time_point now = Clock::now();
    bool wants = wants_connection();
    if (wants && now >= retry_at) {
      open_one(lock, delay, retry_at);
      continue;
    }
    if (now >= next_housekeeping) {
      close_expired(lock);
      next_housekeeping = Clock::now() + settings.housekeeping_interval;
      continue;
    }
    Clock::time_point wake = wants ? std::min(next_housekeeping, retry_at) : next_housekeeping;
    wake_worker.wait_until(lock, wake);
  }
}

void PooledConnection::Shared::open_one(std::unique_lock<std::mutex>& lock,
                                        std::chrono::milliseconds& delay,
                                        Clock::time_point& retry_at) {
  lock.unlock();
  common::Result<Connection> opened = factory();
  if (!opened.ok()) {
    // `delay` belongs to the worker: reading it needs no lock.
    common::log::error(kLogTarget,
                       "database connection could not be set up (next attempt in {} ms): {}",
                       delay.count(), opened.error().chain());
  }
  lock.lock();
  if (!opened.ok()) {
    last_error = std::move(opened).error();
    retry_at = Clock::now() + delay;
    delay = std::min(delay * 2, settings.max_retry_delay);
    return;
  }
  delay = settings.first_retry_delay;
  last_error.reset();
  if (stopping) {
    lock.unlock();
    { Connection discarded = std::move(opened).value(); }
    lock.lock();
    return;
  }
  ++open;
  idle.push_back({std::move(opened).value(), Clock::now()});
  available.notify_all();
}

void PooledConnection::Shared::close_expired(std::unique_lock<std::mutex>& lock) {
  Clock::time_point cutoff = Clock::now() - settings.idle_timeout;
  std::vector<Idle> expired;
  auto keep_end = std::stable_partition(idle.begin(), idle.end(),
                                        [&](const Idle& entry) { return entry.since > cutoff; });
  std::move(keep_end, idle.end(), std::back_inserter(expired));
  idle.erase(keep_end, idle.end());
  open -= static_cast<std::uint32_t>(expired.size());
  lock.unlock();
  expired.clear();
  lock.lock();
}

// ---- PooledConnection ----

PooledConnection::PooledConnection(std::shared_ptr<Shared> pool, Connection connection)
    : pool_(std::move(pool)), connection_(std::move(connection)) {}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    give_back();
    pool_ = std::move(other.pool_);
    connection_ = std::move(other.connection_);
    other.connection_.reset();
  }
  return *this;
}

PooledConnection::~PooledConnection() {
  give_back();
}

void PooledConnection::give_back() {
  if (pool_ && connection_) pool_->give_back(std::move(*connection_));
  connection_.reset();
  pool_.reset();
}

// ---- Pool ----

Pool::Pool(std::shared_ptr<PooledConnection::Shared> shared) : shared_(std::move(shared)) {}

common::Result<std::shared_ptr<Pool>> Pool::create(Factory factory, std::uint32_t max_size,
                                                   PoolSettings settings) {
  auto shared = std::make_shared<PooledConnection::Shared>();
  shared->factory = std::move(factory);
  shared->max_size = std::max<std::uint32_t>(1, max_size);
  shared->settings = settings;
  shared->settings.min_idle = std::min(settings.min_idle, shared->max_size);
  PooledConnection::Shared* raw = shared.get();
  shared->worker = std::thread([raw] { raw->run_worker(); });
  std::shared_ptr<Pool> pool(new Pool(shared));

  std::unique_lock lock(shared->mutex);
  bool ready = shared->available.wait_for(lock, settings.connection_timeout,
                                          [&] { return shared->open > 0; });
  if (!ready) return shared->timed_out();  // dropping `pool` stops the worker
  return pool;
}

Pool::~Pool() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake_worker.notify_all();
  if (shared_->worker.joinable()) shared_->worker.join();
  std::vector<PooledConnection::Shared::Idle> closing;
  {
    std::lock_guard lock(shared_->mutex);
    closing.swap(shared_->idle);
    shared_->open -= static_cast<std::uint32_t>(closing.size());
  }
}

common::Result<PooledConnection> Pool::get() {
  Clock::time_point deadline = Clock::now() + shared_->settings.connection_timeout;
  std::unique_lock lock(shared_->mutex);
  ++shared_->waiters;
  while (true) {
    if (!shared_->idle.empty()) {
      Connection connection = std::move(shared_->idle.back().connection);
      shared_->idle.pop_back();
      --shared_->waiters;
      // The worker is woken only to refill the idle list: waking it on every checkout cost each
      // command a thread wake-up.
      const bool refill = shared_->wants_connection();
      lock.unlock();
      if (refill) shared_->wake_worker.notify_one();
      if (connection.execute("SELECT 1").ok()) {
        return PooledConnection(shared_, std::move(connection));
      }
      { Connection broken = std::move(connection); }  // discarded; try the next one
      lock.lock();
      --shared_->open;
      ++shared_->waiters;
      continue;
    }
    shared_->wake_worker.notify_one();
    if (shared_->available.wait_until(lock, deadline) == std::cv_status::timeout &&
        shared_->idle.empty()) {
      --shared_->waiters;
      return shared_->timed_out();
    }
  }
}

Pool::State Pool::state() const {
  std::lock_guard lock(shared_->mutex);
  return {shared_->open, static_cast<std::uint32_t>(shared_->idle.size())};
}

std::uint32_t Pool::max_size() const {
  return shared_->max_size;
}

}  // namespace sqlite

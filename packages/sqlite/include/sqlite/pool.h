// A pool of database connections shared by every thread and task of the process.
//
// The pool keeps up to `max_size` connections made by a factory. One is opened while the pool is
// created; afterwards a background worker opens more whenever no idle one is left (and the maximum
// allows), retries failed openings with growing delays, and closes connections idle past the idle
// time-out. get() hands out an idle connection after checking it with "SELECT 1", waiting up to
// the connection time-out for one to become free.
//
// Thread-safety: every member function may be called from any thread. A PooledConnection is used
// by one thread at a time and may outlive the Pool handle (it still goes back to the shared state).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/error.h"
#include "sqlite/connection.h"

namespace sqlite {

struct PoolSettings {
  // How long get() and the pool's creation wait for a connection.
  std::chrono::milliseconds connection_timeout{std::chrono::seconds(30)};
  // A connection idle this long is closed by the next housekeeping pass.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(600)};
  std::chrono::milliseconds housekeeping_interval{std::chrono::seconds(30)};
  // The delay after the first failed opening; it doubles after each failure up to the maximum.
  std::chrono::milliseconds first_retry_delay{std::chrono::milliseconds(50)};
  std::chrono::milliseconds max_retry_delay{std::chrono::seconds(5)};
  // Idle connections the worker keeps ready.
  std::uint32_t min_idle = 1;
};

class Pool;

// A connection taken from a pool; it goes back when this is dropped. A transaction left open is
// rolled back before the connection is handed out again.
class PooledConnection {
 public:
  struct Shared;
  PooledConnection(std::shared_ptr<Shared> pool, Connection connection);
  PooledConnection(PooledConnection&&) noexcept = default;
  PooledConnection& operator=(PooledConnection&&) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection();

  Connection& get() { return *connection_; }
  Connection& operator*() { return *connection_; }
  Connection* operator->() { return &*connection_; }
  operator Connection&() { return *connection_; }  // NOLINT(google-explicit-constructor)

 private:
  void give_back();
  std::shared_ptr<Shared> pool_;
  std::optional<Connection> connection_;
};

class Pool {
 public:
  using Factory = std::function<common::Result<Connection>()>;

  // Builds the pool and waits (up to the connection time-out) for its first connection. Fails with
  // "timed out waiting for connection", followed by ": " and the last opening error if there was
  // one.
  static common::Result<std::shared_ptr<Pool>> create(Factory factory, std::uint32_t max_size,
                                                      PoolSettings settings = {});
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // Stops the worker; connections still handed out are closed when they come back.
  ~Pool();

  // A free connection, waiting up to the connection time-out; the same error as create() when
  // none comes free.
  common::Result<PooledConnection> get();

  struct State {
    std::uint32_t open = 0;  // connections in existence, idle or handed out
    std::uint32_t idle = 0;
  };
  State state() const;
  std::uint32_t max_size() const;

 private:
  explicit Pool(std::shared_ptr<PooledConnection::Shared> shared);
  std::shared_ptr<PooledConnection::Shared> shared_;
};

// The shared handle of the process's pool; copies share one pool.
using DbPool = std::shared_ptr<Pool>;

}  // namespace sqlite

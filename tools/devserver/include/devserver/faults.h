// Faults that a test scripts per route of the development backend: a status, a delay, a dropped
// connection, a malformed or a truncated body.
//
// A Faults table is shared by the server's worker threads and the test; every member is guarded
// by one mutex.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace devserver {

enum class FaultKind {
  kStatus,     // answer `status` with `body` (JSON text) and `headers`
  kDelay,      // wait `delay`, then answer normally
  kDrop,       // close the connection without answering
  kMalformed,  // 200 with a body that is not JSON
  kTruncated,  // the route's own answer, its body announced whole, half sent, then close
};

struct Fault {
  FaultKind kind = FaultKind::kStatus;
  int status = 500;
  std::string body;  // for kStatus; empty gives {"errors":{"detail":...}}
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // waited before any fault kind
  int times = 1;                       // how many requests it hits; negative: every request
  int after = 0;                       // matching requests let through before it hits
  // Run on the server's thread before anything else (tests only): lets a test change its own
  // local data while a request is in flight, so that races are repeatable.
  std::function<void()> callback;

  // An answer with this status and JSON body (empty: an error object).
  static Fault answer(int status, std::string body = {}) {
    Fault fault;
    fault.status = status;
    fault.body = std::move(body);
    return fault;
  }
  // Runs `callback`, then answers normally.
  static Fault hook(std::function<void()> callback) {
    Fault fault;
    fault.kind = FaultKind::kDelay;
    fault.callback = std::move(callback);
    return fault;
  }
  static Fault of(FaultKind kind, std::chrono::milliseconds delay = {}) {
    Fault fault;
    fault.kind = kind;
    fault.delay = delay;
    return fault;
  }
};

class Faults {
 public:
  // Adds a fault for `method` ("*" for any) and `path` (the full request path; a trailing "*"
  // matches any rest). Faults are tried in the order added.
  void add(std::string method, std::string path, Fault fault);
  void clear();
  // The first fault matching the request, its use counted.
  std::optional<Fault> take(const std::string& method, const std::string& path);

 private:
  struct Rule {
    std::string method;
    std::string path;
    Fault fault;
  };
  std::mutex mutex_;
  std::vector<Rule> rules_;
};

}  // namespace devserver

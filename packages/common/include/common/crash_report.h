// The crash-report client: a process-wide hub that turns errors (and, once init() has installed
// its handlers, uncaught exceptions and fatal signals) into reports carrying the release name and
// tags, and a sender thread that posts them as JSON to the crash-report endpoint.
//
// Nothing personal leaves the process: every text of a report passes through scrub(), which
// removes bearer tokens, Authorization headers, the user part of URLs, e-mail addresses and sign-in
// codes, states, verifiers and tokens given as parameters or JSON members. Until init() runs, and
// after its Guard is gone, the hub is inactive and captures nothing. Every function may be called
// from any thread; scopes (push_scope, set_tag, pop_scope) belong to the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time.h"

namespace common::crash_report {

using Tags = std::map<std::string, std::string>;

// One report as it is sent.
struct Report {
  std::string event_id;  // 32 lower-case hex digits
  Time timestamp;
  std::string level;  // "error" or "fatal"
  std::string release;
  Tags tags;
  // The error chain, outermost first; for a signal or exception, its one description.
  std::vector<std::string> messages;
};

// {"event_id","timestamp","level","release","platform","tags","exception":{"values":[...]}}.
nlohmann::json to_json(const Report& report);

// The text with secrets replaced by "[redacted]".
std::string scrub(std::string_view text);

// "v{version}-{platform}", the release name of every report.
std::string release_name(std::string_view version, std::string_view platform);

// Where reports go. send() runs on the sender thread, one report at a time.
class Transport {
 public:
  virtual ~Transport() = default;
  // Success when the endpoint accepted the report.
  virtual Status send(const Report& report) = 0;
};

// Posts the JSON of each report to an http(s) URL.
std::shared_ptr<Transport> http_transport(std::string endpoint);
// The built-in crash-report endpoint (a build-time setting).
std::string_view builtin_endpoint();

// Keeps every report it is given, for tests.
class RecordingTransport : public Transport {
 public:
  Status send(const Report& report) override;
  std::vector<Report> reports() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Report> reports_;
};

struct Options {
  std::string release;
  Tags tags;                             // on every report
  std::shared_ptr<Transport> transport;  // required; http_transport() in the program
  // When set, a fatal signal leaves its report here and the next init() sends it.
  std::filesystem::path crash_dir;
  bool install_handlers = false;  // terminate handler and fatal-signal handlers
};

// Keeps the client alive; its destruction sends what is queued (waiting at most 2 s) and
// deactivates the hub.
class Guard {
 public:
  Guard() = default;
  Guard(Guard&& other) noexcept : active_(std::exchange(other.active_, false)) {}
  Guard& operator=(Guard&&) = delete;
  Guard(const Guard&) = delete;
  ~Guard();

 private:
  friend Guard init(Options options);
  explicit Guard(bool active) : active_(active) {}
  bool active_ = false;
};

// Starts the process's client (replacing an earlier one) and its sender thread.
[[nodiscard]] Guard init(Options options);

// The process's hub.
class Hub {
 public:
  // True between init() and the end of its Guard.
  bool is_active() const;
  // Opens a scope on this thread; tags set until the matching pop_scope() go only on reports
  // captured in it.
  void push_scope();
  void pop_scope();
  // Sets a tag in this thread's innermost scope (on the hub's own tags when no scope is open).
  void set_tag(std::string key, std::string value);
  // Queues a report of the error chain; its event id, or "" when the hub is inactive.
  std::string capture_error(const Error& error);
  // Queues a report of one message at the given level; its event id, or "".
  std::string capture_message(std::string_view message, std::string_view level = "error");
  // Waits until every queued report was handed to the transport; false after the time-out.
  bool flush(std::chrono::milliseconds timeout);
};

// The process's hub (never null).
Hub& current();

}  // namespace common::crash_report

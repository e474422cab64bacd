// Standard output of the JSON-lines test host: one JSON object per line, written whole under one
// mutex, so that replies, events, service records and log lines from many threads never interleave.
//
//   {"id": ..., "ok": true|false, "value": ...}            the reply to one request
//   {"event": name, "payload": ...}                       an event sent to the page
//   {"service": name, "args": {...}}                      a call of a faked window service
//   {"log": {"level", "target", "message"}}               one log line
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

namespace nemlo_ipc {

class Output {
 public:
  explicit Output(std::FILE* stream) : stream_(stream) {}
  // Writes the object as one line and flushes.
  void line(const nlohmann::ordered_json& object);
  // Writes {"id": id, "ok": ok, "value": value} with the value given as JSON text.
  void reply_line(const nlohmann::ordered_json& id, bool ok, std::string_view value_text);

 private:
  void write(std::string_view text);

  std::mutex mutex_;
  std::FILE* stream_;
};

// A log sink that turns each record into a {"log": ...} line.
std::shared_ptr<spdlog::sinks::sink> log_sink(Output& output);

}  // namespace nemlo_ipc

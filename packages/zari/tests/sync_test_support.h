// Helpers of the sync engine's tests: the log lines written while a LogCapture lives, and the
// crash reports captured while a CrashCapture lives (a recording client).
#pragma once

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/crash_report.h"
#include "common/log.h"

namespace zari::testing {

// Lines as "{level} {target} {message}", e.g. "warning zari::sync sync cards unreachable: ...".
class LogCapture {
 public:
  LogCapture() {
    common::log::configure({std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)}, "%l %n %v",
                           spdlog::level::debug);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() {
    common::log::configure({std::make_shared<spdlog::sinks::stderr_color_sink_mt>()}, "%+");
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The lines that contain `part`.
  std::vector<std::string> matching(const std::string& part) const {
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
      if (line.find(part) != std::string::npos) out.push_back(line);
    }
    return out;
  }
  std::string all() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

class CrashCapture {
 public:
  CrashCapture() {
    common::crash_report::Options options;
    options.release = "v0.0.0-test";
    options.tags = {{"mode", "test"}};
    options.transport = transport_;
    guard_ = std::make_unique<common::crash_report::Guard>(common::crash_report::init(options));
  }
  // Every report captured so far, once the sender has handed them over.
  std::vector<common::crash_report::Report> reports() const {
    common::crash_report::current().flush(std::chrono::seconds(10));
    return transport_->reports();
  }

 private:
  std::shared_ptr<common::crash_report::RecordingTransport> transport_ =
      std::make_shared<common::crash_report::RecordingTransport>();
  std::unique_ptr<common::crash_report::Guard> guard_;
};

}  // namespace zari::testing

// The one log file of every mode: <data dir>/log/nemlo.log, shared by the window, the agent and
// --sync-once runs, which may all append at once.
//
// init() installs the file as the output of every logger of the program and its libraries
// (common::log). Each line is formatted by custom_format and written with one write() on a
// descriptor opened for appending, so lines of several threads and processes never mix within a
// line and nothing waits in a buffer when a process dies. The trim at start is not coordinated
// with other processes. Every function here is thread-safe.
#pragma once

#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.h"

namespace nemlo_lib::logger {

inline constexpr std::uint64_t kTrimAbove = 10ull * 1024 * 1024;  // a longer file is cut at start
inline constexpr std::uint64_t kKeepTail = 5ull * 1024 * 1024;    // to (about) its last 5 MiB

// The mode name on every line: set once by the first call; "?" until then.
void set_mode(std::string_view mode);
std::string_view mode();

// Starts the process-wide file logger for a mode ("gui", "sync-once", "sync-agent"). Fails with
// "cannot create log dir {}: {}", "cannot initialize logger: {}" or "cannot start logger: {}";
// after a failure nothing is installed and log lines go nowhere.
common::Status init(std::string_view mode);
// init() with the log folder given (tests).
common::Status init_in(const std::filesystem::path& log_dir, std::string_view mode);

// Cuts a file longer than kTrimAbove to what follows the first line feed of its last kKeepTail
// bytes (all of them when they hold none). Every failure is ignored.
void trim_log_file(const std::filesystem::path& file);

// Writes one line without its line feed: "%H:%M:%S" local time, process id, mode, [LEVEL],
// [target], message. Control characters in the message are escaped unless `verbatim`.
void custom_format(std::string& out, std::chrono::system_clock::time_point time, long pid,
                   std::string_view mode, std::string_view level, std::string_view target,
                   std::string_view message, bool verbatim);

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view level_text(spdlog::level::level_enum level);

// Appends `text` to `out` with CR, LF, tab and the other control characters written as escapes
// (\r, \n, \t, \xNN), so that text from outside cannot start a forged line.
void append_escaped(std::string& out, std::string_view text);

// Logs a message whose line breaks belong to it (the interface's own pretty-printed log lines).
void log_verbatim(spdlog::level::level_enum level, std::string_view target, std::string_view text);

// The line layout of the log as an spdlog formatter (custom_format plus the line feed).
class LineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;
};

// An output that appends each formatted line with a single write() to a file descriptor opened
// with O_APPEND. A failed write loses that line only.
class AppendFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens (creating it 0600 when missing) the file for appending.
  static common::Result<std::shared_ptr<AppendFileSink>> open(const std::filesystem::path& file);
  explicit AppendFileSink(int fd) : fd_(fd) {}
  AppendFileSink(const AppendFileSink&) = delete;
  AppendFileSink& operator=(const AppendFileSink&) = delete;
  ~AppendFileSink() override;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  int fd_;
};

}  // namespace nemlo_lib::logger

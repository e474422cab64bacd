// The shared log file: mode name, trim at start, the line layout and the appending output.
//
// Invariants:
// - MODE changes at most once, from unset to the first name given; readers never see a torn text
//   (it is published through an atomic pointer to a string that is never freed);
// - one formatted line, line feed included, goes to the file in one write() call on an O_APPEND
//   descriptor, so the kernel places it whole at the end of the file whatever other processes
//   append;
// - the log folder and file are created readable by their owner only: they hold e-mail
//   addresses, searches and notes.
#include "logger.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/log.h"
#include "config.h"

namespace nemlo_lib::logger {
namespace {

// Sets up one log file per process and carries each log message into it. Starting up names the
// mode, creates the folder, trims the old file, opens it for appending, claims the single
// installation slot and only then hands the sink to common::log. From there a message reaches
// AppendFileSink, whose formatter builds the line through custom_format, and write_all puts it in
// the file. The formatter holds no data itself: it reads the mode from an atomic pointer and the
// verbatim choice from a thread-local flag.
std::atomic<const std::string*> g_mode{nullptr};
// Set only after the log file has been opened and never cleared, so a start that failed earlier
// can be tried again.
std::atomic<bool> g_installed{false};
// One flag per thread, so a verbatim message on one thread does not switch off escaping for lines
// that others log meanwhile.
thread_local bool t_verbatim = false;

constexpr const char* kLogDirName = "log";
constexpr const char* kLogFileName = "nemlo.log";

bool needs_escape(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

// Writes all of `data`, retrying interrupted and short writes.
bool write_all(int fd, const char* data, std::size_t size) {
  // A signal before any byte is written gives EINTR and the same call is repeated; after a short
  // write the loop goes on from the first unwritten byte.
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

void set_mode(std::string_view mode) {
  if (g_mode.load(std::memory_order_acquire) != nullptr) return;
  auto* candidate = new std::string(mode);
  const std::string* expected = nullptr;
  // Two threads can both pass the check above. The exchange lets one publish its string; the other
  // deletes its own copy, which no reader has seen. The published string must stay allocated
  // because mode() hands out views of it.
  if (!g_mode.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel)) {
    delete candidate;
  }
}

std::string_view mode() {
  const std::string* current = g_mode.load(std::memory_order_acquire);
  return current != nullptr ? std::string_view(*current) : std::string_view("?");
}

std::string_view level_text(spdlog::level::level_enum level) {
  switch (level) {
    // The log has no level above ERROR, so critical shares it.
    case spdlog::level::critical:
    case spdlog::level::err:
      return "ERROR";
    case spdlog::level::warn:
      return "WARN";
    case spdlog::level::info:
      return "INFO";
    case spdlog::level::debug:
      return "DEBUG";
    default:
      return "TRACE";
  }
}

void append_escaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and compare below 0x20. The cast
    // keeps them out of the escapes, so UTF-8 text passes unchanged while byte 0x1b becomes \x1b.
    const auto c = static_cast<unsigned char>(ch);
    if (!needs_escape(c)) {
      out.push_back(ch);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", c);
    }
  }
}

void custom_format(std::string& out, std::chrono::system_clock::time_point time, long pid,
                   std::string_view mode, std::string_view level, std::string_view target,
                   std::string_view message, bool verbatim) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  // The _r form fills the caller's struct; plain localtime shares one static result between
  // threads.
  localtime_r(&seconds, &local);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
  fmt::format_to(std::back_inserter(out), "{} {} {} [{}] [{}] ", clock, pid, mode, level, target);
  if (verbatim) {
    out.append(message);
  } else {
    append_escaped(out, message);
  }
}

void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  std::string line;
  line.reserve(64 + msg.payload.size());
  custom_format(line, msg.time, static_cast<long>(::getpid()), mode(), level_text(msg.level),
                std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                std::string_view(msg.payload.data(), msg.payload.size()), t_verbatim);
  line.push_back('\n');
  dest.append(line.data(), line.data() + line.size());
}

std::unique_ptr<spdlog::formatter> LineFormatter::clone() const {
  // A fresh object is a full copy, as the formatter has no fields.
  return std::make_unique<LineFormatter>();
}

void log_verbatim(spdlog::level::level_enum level, std::string_view target, std::string_view text) {
  // The flag is read when the line is formatted, so this depends on formatting taking place on the
  // calling thread, before the reset below.
  t_verbatim = true;
  // The text goes in as an argument, not as the format string, so braces inside it are printed as
  // they are.
  common::log::logger(target)->log(level, "{}", text);
  t_verbatim = false;
}

common::Result<std::shared_ptr<AppendFileSink>> AppendFileSink::open(
    const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return common::Error(fmt::format("cannot open {}: {}", file.string(), std::strerror(errno)));
  }
  return std::make_shared<AppendFileSink>(fd);
}

AppendFileSink::~AppendFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

void AppendFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  write_all(fd_, line.data(), line.size());  // a failed write loses this line only
}

void trim_log_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) <= kTrimAbove) {
    ::close(fd);
    return;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  std::vector<char> tail(kKeepTail);
  std::size_t filled = 0;
  // Cannot wrap below zero: the size is above kTrimAbove here, which is larger than kKeepTail. A
  // 12 MiB file is read from offset 7 MiB.
  auto offset = static_cast<off_t>(size - kKeepTail);
  // The whole tail is held in memory before the file is cut, because the truncation below discards
  // the only other copy.
  while (filled < tail.size()) {
    ssize_t got = ::pread(fd, tail.data() + filled, tail.size() - filled,
                          offset + static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled < tail.size()) {  // the file shrank or could not be read: leave it
    ::close(fd);
    return;
  }
  const char* begin = tail.data();
  const char* end = tail.data() + filled;
  // The cut usually lands inside a line, so the partial first line is dropped. If the only line
  // feed is the tail's last byte, nothing is left and the file ends up empty.
  if (const void* newline = std::memchr(begin, '\n', filled)) {
    begin = static_cast<const char*>(newline) + 1;
  }
  if (::ftruncate(fd, 0) == 0) {
    std::size_t at = 0;
    const auto length = static_cast<std::size_t>(end - begin);
    while (at < length) {
      // Explicit offsets put the tail at the start of the file whatever the descriptor's position;
      // this descriptor is opened without O_APPEND, under which Linux would append regardless of
      // the offset.
      ssize_t written = ::pwrite(fd, begin + at, length - at, static_cast<off_t>(at));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      at += static_cast<std::size_t>(written);
    }
  }
  ::close(fd);
}

common::Status init_in(const std::filesystem::path& log_dir, std::string_view mode_name) {
  set_mode(mode_name);
  if (auto created = config::create_private_dirs(log_dir); !created.ok()) {
    return common::Error(
        fmt::format("cannot create log dir {}: {}", log_dir.string(), created.error().message()));
  }
  const std::filesystem::path file = log_dir / kLogFileName;
  trim_log_file(file);
  // Spares a repeated start from opening the file again; the exchange further down is what decides
  // between two threads starting at once.
  if (g_installed.load()) {
    return common::Error("cannot start logger: a process-wide logger is installed already");
  }
  auto sink = AppendFileSink::open(file);
  if (!sink.ok()) {
    return common::Error(fmt::format("cannot initialize logger: {}", sink.error().message()));
  }
  // The loser returns here, and its sink closes the descriptor as it goes out of scope.
  if (g_installed.exchange(true)) {
    return common::Error("cannot start logger: a process-wide logger is installed already");
  }
  common::log::configure({std::move(sink).value()}, LineFormatter(), spdlog::level::info);
  return common::ok();
}

common::Status init(std::string_view mode_name) {
  // Named before app_data_dir(), which can end the process; the same call inside init_in then
  // changes nothing.
  set_mode(mode_name);
  return init_in(config::app_data_dir() / kLogDirName, mode_name);
}

}  // namespace nemlo_lib::logger

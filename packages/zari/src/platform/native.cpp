// Linux forms of the platform operations: /proc-free liveness through kill(pid, 0), and open(2)
// with O_NOFOLLOW and an exclusive flock(2) for the artifact file.
#include "zari/platform/native.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zari::platform::native {

std::string process_identity() {
  return fmt::format("pid:{}", static_cast<std::uint32_t>(getpid()));
}

std::optional<std::uint32_t> parse_holder_pid(std::string_view holder) {
  constexpr std::string_view kPrefix = "pid:";
  if (holder.size() <= kPrefix.size() || holder.substr(0, kPrefix.size()) != kPrefix) {
    return std::nullopt;
  }
  std::string_view number = holder.substr(kPrefix.size());
  if (number.front() == '+') number.remove_prefix(1);
  if (number.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool holder_is_dead(std::string_view holder) {
  std::optional<std::uint32_t> pid = parse_holder_pid(holder);
  // kill() gives pid 0 group meaning: such a holder is never "dead". Ids beyond the largest
  // pid_t would reach kill() as negative group ids; no process has one, so they are dead.
  if (!pid || *pid == 0) return false;
  if (*pid > static_cast<std::uint32_t>(INT32_MAX)) return true;
  if (kill(static_cast<pid_t>(*pid), 0) == 0) return false;
  return errno == ESRCH;
}

namespace {

common::Error os_error(std::string_view what, const std::string& path) {
  return common::Error(fmt::format("{} {}: {}", what, path, std::strerror(errno)));
}

}  // namespace

common::Result<ArtifactSink> ArtifactSink::create(const std::string& path) {
  // Truncated only once the lock is ours, so a file another process is still writing is never
  // cut under it.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return os_error("cannot create artifact file", path);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    bool busy = errno == EWOULDBLOCK;
    common::Error error =
        busy ? common::Error::with(
                   ArtifactInUse{},
                   fmt::format("artifact file {} is in use by another process", path))
             : os_error("cannot lock artifact file", path);
    ::close(fd);
    return error;
  }
  if (::ftruncate(fd, 0) != 0) {
    common::Error error = os_error("cannot truncate artifact file", path);
    ::close(fd);
    return error;
  }
  return ArtifactSink(path, fd);
}

void ArtifactSink::remove(const std::string& path) {
  ::unlink(path.c_str());
}

ArtifactSink::ArtifactSink(ArtifactSink&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

ArtifactSink& ArtifactSink::operator=(ArtifactSink&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ArtifactSink::~ArtifactSink() {
  if (fd_ >= 0) ::close(fd_);
}

common::Result<std::size_t> ArtifactSink::write(common::ByteView bytes) {
  if (fd_ < 0) return common::Error(fmt::format("artifact file {} is closed", path_));
  ssize_t written;
  do {
    written = ::write(fd_, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return os_error("cannot write artifact file", path_);
  return static_cast<std::size_t>(written);
}

common::Status ArtifactSink::write_all(common::ByteView bytes) {
  while (!bytes.empty()) {
    NEMLO_TRY_ASSIGN(std::size_t written, write(bytes));
    bytes = bytes.subspan(written);
  }
  return common::ok();
}

common::Status ArtifactSink::close() {
  if (fd_ < 0) return common::ok();
  int fd = std::exchange(fd_, -1);
  bool synced = ::fsync(fd) == 0;
  bool closed = ::close(fd) == 0;
  if (!synced || !closed) return os_error("cannot close artifact file", path_);
  return common::ok();
}

}  // namespace zari::platform::native

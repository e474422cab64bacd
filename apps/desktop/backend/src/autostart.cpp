// The autostart entry and the agent stopper.
//
// Invariants:
// - the entry is replaced atomically (written beside it, then renamed), so the session never reads
//   half an entry, and an unchanged entry is never rewritten;
// - the stopper signals a process only through a pidfd opened before the process was checked, so a
//   pid that is reused between the check and the signal can never be hit;
// - the pid file is opened without following a symbolic link.
#include "autostart.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/log.h"
#include "config.h"
#include "nemlo/build_settings.h"

namespace nemlo_lib::autostart {
namespace {

// Writes the desktop entry that starts the sync agent at login, and stops an agent that is already
// running. Registration goes from register_sync_agent_autostart through register_in, which builds
// the text and writes it only when needed. The two halves of stopping meet in the pid file: the
// agent keeps an exclusive lock on it from acquire until its AgentPidFile is destroyed, and
// stop_agent takes a refused lock as the sign that the pid inside is current. Failures come back
// as values and are logged under this target.
constexpr const char* kTarget = "nemlo_lib::autostart";

std::string os_error(int code) {
  return std::strerror(code);
}

// One argument of an Exec line: double-quoted with the quoting rule's escapes, then escaped again
// as a string value of the entry format, with field codes' '%' doubled.
std::string exec_argument(std::string_view text) {
  // For example, the path /a$b%c becomes "/a\\$b%%c", with the quotes included.
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        // This adds two backslashes: the quoting rule needs one before the character, and the
        // entry format's own escaping doubles it.
        out += "\\\\";
        out.push_back(c);
        break;
      case '\\':
        // A single backslash becomes four for the same reason: quoting makes it two, and string
        // escaping doubles each.
        out += "\\\\\\\\";
        break;
      case '%':
        out += "%%";
        break;
      default:
        out.push_back(c);
    }
  }
  out += "\"";
  return out;
}

// Returns nothing when the file cannot be opened, which callers keep apart from a file that is
// there but empty.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// True when the user switched the entry off in the session's settings.
bool switched_off(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The whole line must match exactly, so a different spelling or added spaces do not count as
    // switched off.
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return true;
  }
  return false;
}

common::Status write_atomically(const std::filesystem::path& path, const std::string& text) {
  // The temporary file sits in the same directory because rename cannot move a file across file
  // systems. mkstemp fills in the X characters, so temp holds the real name afterwards.
  std::string temp = path.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return common::Error(fmt::format("{}: {}", temp, os_error(errno)));
  bool written = true;
  // write may take only part of the text, so the loop goes on from the offset reached; an
  // interrupted call is simply repeated.
  for (std::size_t at = 0; at < text.size() && written;) {
    ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      written = false;
    else
      at += static_cast<std::size_t>(n);
  }
  const int failure = errno;
  ::fchmod(fd, 0644);
  if (::close(fd) != 0 || !written) {
    ::unlink(temp.c_str());
    return common::Error(fmt::format("{}: {}", temp, os_error(failure)));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // Keep the reason now: the unlink that follows may overwrite errno.
    const int rename_failure = errno;
    ::unlink(temp.c_str());
    return common::Error(fmt::format("{}: {}", path.string(), os_error(rename_failure)));
  }
  return common::ok();
}

// The kernel's link gives an absolute path whatever argv[0] or the working directory says. The
// error_code overload turns a failure into an empty result instead of an exception.
std::optional<std::filesystem::path> self_executable() {
  std::error_code failure;
  auto path = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (failure) return std::nullopt;
  return path;
}

// True when the process behind /proc/PID runs `executable` with "--sync-agent" among its arguments.
bool is_our_agent(pid_t pid, const std::filesystem::path& executable) {
  struct stat running {};
  struct stat ours {};
  const std::string proc = fmt::format("/proc/{}", pid);
  if (::stat((proc + "/exe").c_str(), &running) != 0) return false;
  if (::stat(executable.c_str(), &ours) != 0) return false;
  // Device and inode identify the file itself, so a different path to the same file matches and a
  // copy of it does not.
  if (running.st_dev != ours.st_dev || running.st_ino != ours.st_ino) return false;
  auto cmdline = read_file(proc + "/cmdline");
  if (!cmdline) return false;
  std::string_view rest(*cmdline);
  // The kernel separates arguments with NUL bytes, as in "nemlo\0--sync-agent\0". Each piece is
  // compared whole, so a longer argument that merely begins with the flag does not match.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    if (rest.substr(0, end) == "--sync-agent") return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// Sole owner of a descriptor, closing it on each return path. A negative value is accepted, so the
// result of a failed open can be wrapped first and checked through get() afterwards.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string entry_file_name() {
  return fmt::format("{}.desktop", kAgentLabel);
}

common::Result<std::string> entry_text(const std::filesystem::path& executable) {
  const std::string path = executable.string();
  // A line break in the path would end the Exec line and let the rest be read as further keys. A
  // relative path would depend on the session's working directory.
  if (!executable.is_absolute() || path.find_first_of("\n\r") != std::string::npos) {
    return common::Error(fmt::format("cannot start {:?} from an autostart entry", path));
  }
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=nemlo sync\n"
      "Comment=Keeps nemlo's cards, settings and dictionaries up to date\n"
      "Exec={} --sync-agent\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "X-GNOME-Autostart-enabled=true\n",
      exec_argument(path));
}

// Safe to repeat at each start: an identical entry is left alone, and an entry the user switched
// off is kept even if its text is out of date. Both count as success. A missing or different entry
// is written anew.
common::Status register_in(const std::filesystem::path& autostart_dir,
                           const std::filesystem::path& executable) {
  NEMLO_TRY_ASSIGN(std::string text, entry_text(executable));
  const std::filesystem::path path = autostart_dir / entry_file_name();
  if (auto existing = read_file(path)) {
    if (*existing == text) return common::ok();
    if (switched_off(*existing)) {
      common::log::warn(kTarget, "sync agent login item not enabled (status {:?})",
                        "switched off by the user");
      return common::ok();
    }
  }
  std::error_code failure;
  // An existing directory is not an error here, so only real failures reach the check below.
  std::filesystem::create_directories(autostart_dir, failure);
  if (failure) {
    return common::Error(fmt::format("{}: {}", autostart_dir.string(), failure.message()));
  }
  return write_atomically(path, text);
}

common::Status register_sync_agent_autostart() {
  if (nemlo::build::kDevelopmentBuild) {
    const char* asked = std::getenv("NEMLO_TEST_AUTOSTART");
    // A development build writes the entry only when the variable is exactly "1"; otherwise it
    // reports success, so a developer's session does not start a test binary at login.
    if (asked == nullptr || std::string_view(asked) != "1") {
      common::log::info(kTarget, "autostart entry not written by a development build");
      return common::ok();
    }
  }
  auto config_dir = config::user_config_dir();
  if (!config_dir) return common::Error("cannot find the user's configuration folder");
  auto executable = self_executable();
  if (!executable) return common::Error("cannot resolve the running executable");
  return register_in(*config_dir / "autostart", *executable);
}

// Returns an object whose life is the claim on the data directory: the lock lasts while its
// descriptor is open. A second agent gets an error at once instead of waiting.
common::Result<AgentPidFile> AgentPidFile::acquire(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / kPidFileName;
  // O_CREAT without O_TRUNC matters: the file may belong to a running agent, and its pid must
  // survive until the lock is ours. O_CLOEXEC keeps the lock from passing to programs the agent
  // starts.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return common::Error(fmt::format("{}: {}", path.string(), os_error(errno)));
  // From here the object owns the descriptor, so the error returns below close it.
  AgentPidFile file(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int failure = errno;
    if (failure == EWOULDBLOCK) {
      return common::Error(fmt::format("{} is held by another sync agent", path.string()));
    }
    return common::Error(fmt::format("{}: {}", path.string(), os_error(failure)));
  }
  const std::string pid = fmt::format("{}\n", ::getpid());
  // Emptying the file first removes an older, longer pid: "99\n" written over "12345\n" would
  // leave "45\n" behind it. A short write counts as a failure.
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    return common::Error(fmt::format("{}: {}", path.string(), os_error(errno)));
  }
  return file;
}

AgentPidFile::~AgentPidFile() {
  // Closing the descriptor gives up the lock. The file stays, and stop_agent recognizes it as
  // stale because the lock can then be taken.
  if (fd_ >= 0) ::close(fd_);
}

// Works in a fixed order: open the file, probe the lock, read the pid, open the process, check it,
// signal it, and wait for its end. A step that fails returns before any signal is sent.
StopOutcome stop_agent(const std::filesystem::path& data_dir,
                       const std::filesystem::path& executable, std::chrono::milliseconds wait) {
  const std::string path = (data_dir / kPidFileName).string();
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (file.get() < 0) {
    // No file means no agent has claimed this directory, which is a normal outcome and not a
    // failure.
    if (errno == ENOENT) {
      common::log::info(kTarget, "stop sync agent {}: none running", path);
      return StopOutcome::NotRunning;
    }
    common::log::warn(kTarget, "stop sync agent {} failed: {}", path, os_error(errno));
    return StopOutcome::Failed;
  }
  // A lock we can take means no agent holds the file: whatever pid it names is stale.
  if (::flock(file.get(), LOCK_SH | LOCK_NB) == 0) {
    common::log::info(kTarget, "stop sync agent {}: none running", path);
    return StopOutcome::NotRunning;
  }
  char text[32] = {};
  // At most 31 bytes are read, so the zeroed buffer always ends in NUL for strtol.
  const ssize_t got = ::pread(file.get(), text, sizeof text - 1, 0);
  char* end = nullptr;
  const long pid = got > 0 ? std::strtol(text, &end, 10) : 0;
  // Zero and negative numbers would not name a single process, and 1 is the init process. The
  // digits must end at a newline or the end of the text, so "12x" is refused.
  if (pid <= 1 || end == text || (*end != '\n' && *end != '\0')) {
    common::log::warn(kTarget, "stop sync agent {} failed: no process id in the pid file", path);
    return StopOutcome::Failed;
  }
  Fd process(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
  if (process.get() < 0) {
    common::log::warn(kTarget, "stop sync agent {} failed: pid {}: {}", path, pid, os_error(errno));
    return StopOutcome::Failed;
  }
  // The descriptor is already open, so it still refers to the process seen when it was opened even
  // if the number is reused during this check.
  if (!is_our_agent(static_cast<pid_t>(pid), executable)) {
    common::log::warn(kTarget, "stop sync agent {}: pid {} is not a sync agent of {}", path, pid,
                      executable.string());
    return StopOutcome::Refused;
  }
  if (::syscall(SYS_pidfd_send_signal, process.get(), SIGTERM, nullptr, 0) != 0) {
    common::log::warn(kTarget, "stop sync agent {} failed: pid {}: {}", path, pid, os_error(errno));
    return StopOutcome::Failed;
  }
  // A pidfd becomes readable when its process ends, so poll can wait for an agent that is not our
  // child, where waitpid could not.
  pollfd ended{process.get(), POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&ended, 1, static_cast<int>(wait.count()));
  } while (ready < 0 && errno == EINTR);
  // SIGTERM has been sent by now, so the agent may still end after this outcome is returned.
  if (ready <= 0) {
    common::log::warn(kTarget, "stop sync agent {}: pid {} still running after {} ms", path, pid,
                      wait.count());
    return StopOutcome::TimedOut;
  }
  return StopOutcome::Stopped;
}

void bootout_sync_agent() {
  auto data_dir = config::find_data_dir();
  auto executable = self_executable();
  if (!data_dir || !executable) {
    common::log::warn(kTarget, "stop sync agent failed: no data dir or executable");
    return;
  }
  // Blocks the caller while the agent shuts down, for about five seconds at most unless signals
  // interrupt the wait. The outcome is not needed here, since stop_agent logs each one other than
  // Stopped.
  stop_agent(*data_dir, *executable, std::chrono::seconds(5));
}

}  // namespace nemlo_lib::autostart

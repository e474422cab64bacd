// The background sync agent as a login item of the desktop session, and stopping the running agent
// before an update replaces the executable.
//
// Registration writes an XDG autostart entry that starts this executable with "--sync-agent".
// Stopping goes through the pid file the agent holds locked in the data directory: the stopper
// signals that process only after the kernel confirms it runs this executable with "--sync-agent",
// and runs no other program. Both are best effort: failures are logged or returned, never fatal.
// Thread-safe; each call blocks its caller (the stopper for at most a few seconds).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace nemlo_lib::autostart {

inline constexpr const char* kAgentLabel = "com.corvantel.nemlo.sync";
inline constexpr const char* kPidFileName = "sync-agent.pid";

// The autostart entry's file name: the agent label followed by ".desktop".
std::string entry_file_name();

// The text of the autostart entry that starts `executable` as the agent; fails for a path the
// entry format cannot carry (a line break, a relative path).
common::Result<std::string> entry_text(const std::filesystem::path& executable);

// Writes the autostart entry for this executable unless the same entry is there already. An entry
// that the user switched off is left alone (with a warning). Development and test builds write
// none unless NEMLO_TEST_AUTOSTART=1 is set (tests, with a temporary HOME).
common::Status register_sync_agent_autostart();
// The same into an autostart folder and for an executable given (tests).
common::Status register_in(const std::filesystem::path& autostart_dir,
                           const std::filesystem::path& executable);

// The pid file the running agent holds: created 0600 in the data directory, locked for the
// agent's life and holding its process id. Closing releases the lock.
class AgentPidFile {
 public:
  // Fails when another agent holds the file or it cannot be written.
  static common::Result<AgentPidFile> acquire(const std::filesystem::path& data_dir);
  AgentPidFile(AgentPidFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  AgentPidFile& operator=(AgentPidFile&&) = delete;
  AgentPidFile(const AgentPidFile&) = delete;
  AgentPidFile& operator=(const AgentPidFile&) = delete;
  ~AgentPidFile();

 private:
  explicit AgentPidFile(int fd) : fd_(fd) {}
  int fd_;
};

enum class StopOutcome {
  NotRunning,  // no agent holds the pid file
  Stopped,     // the agent ended after the signal
  Refused,     // the pid file names a process that is not our agent: left alone
  TimedOut,    // signalled, but still running after the wait
  Failed,      // the pid file or the process could not be read or signalled
};

// Stops the agent named by the pid file in `data_dir` when it runs `executable`; waits at most
// `wait` for it to end. Logs what it found (target nemlo_lib::autostart).
StopOutcome stop_agent(const std::filesystem::path& data_dir,
                       const std::filesystem::path& executable, std::chrono::milliseconds wait);

// stop_agent() for this process's data directory and executable, waiting up to 5 s. Never fails.
void bootout_sync_agent();

}  // namespace nemlo_lib::autostart

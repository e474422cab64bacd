// The few operations of the core library that depend on the operating system or the runtime: this
// process's identity as a lease holder, the liveness of a holder, the file that receives a
// downloaded dictionary artifact, task cancellation and sleep. All may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/error.h"
#include "common/runtime.h"

namespace zari::platform::native {

// "pid:" and this process's id.
std::string process_identity();

// The process id a holder text names: "pid:" then an unsigned 32-bit decimal with an optional "+".
std::optional<std::uint32_t> parse_holder_pid(std::string_view holder);

// True exactly when the holder names a process that does not exist; a malformed holder is alive.
bool holder_is_dead(std::string_view holder);

// The detail of the error of create() when another process holds the file's lock.
struct ArtifactInUse {};

// The file that receives the decompressed dictionary artifact. Created readable by its owner only,
// never through a symbolic link, and held under an exclusive lock while the sink lives (so two
// processes never write one file); truncated once locked. Closing leaves the file on disk.
class ArtifactSink {
 public:
  // Fails with ArtifactInUse when another process holds the file.
  static common::Result<ArtifactSink> create(const std::string& path);
  // Deletes the file at path; every failure, a missing file among them, is ignored.
  static void remove(const std::string& path);

  ArtifactSink(ArtifactSink&& other) noexcept;
  ArtifactSink& operator=(ArtifactSink&& other) noexcept;
  ArtifactSink(const ArtifactSink&) = delete;
  ArtifactSink& operator=(const ArtifactSink&) = delete;
  ~ArtifactSink();

  // One write; the number of bytes written, possibly fewer than given.
  common::Result<std::size_t> write(common::ByteView bytes);
  // Writes everything, retrying short writes.
  common::Status write_all(common::ByteView bytes);
  // Flushes to disk and closes; the file stays.
  common::Status close();

  const std::string& path() const { return path_; }

 private:
  ArtifactSink(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_ = -1;
};

using TaskHandle = common::TaskHandle;

// Completes after `duration` on the runtime's timer; an aborted task stops here.
inline common::Task<void> sleep(std::chrono::steady_clock::duration duration) {
  return common::sleep(duration);
}

}  // namespace zari::platform::native

// The nameless scratch file: mkostemp, then unlink at once while the descriptor stays open.
//
// Invariant: size_ is the number of bytes written since creation or the last clear().
#include "dict/scratch_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace zari::dict {

// Placing the file next to `beside` puts its data in the same folder. The folder is kept only for
// error messages.
common::Result<ScratchFile> ScratchFile::create_beside(const std::string& beside) {
  std::string folder = std::filesystem::path(beside).parent_path().string();
  std::string name = beside + ".scratch-XXXXXX";
  // mkostemp replaces the X's in `name` itself, so the unlink below gets the real name. O_CLOEXEC
  // keeps the descriptor out of programs started by exec.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return common::Error(
        fmt::format("cannot create a scratch file in {}: {}", folder, std::strerror(errno)));
  }
  ::unlink(name.c_str());
  return ScratchFile(std::move(folder), fd);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
ScratchFile::ScratchFile(ScratchFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)) {}

ScratchFile& ScratchFile::operator=(ScratchFile&& other) noexcept {
  // Without this test, a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    folder_ = std::move(other.folder_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads errno, so call it directly after the failed system call.
common::Error ScratchFile::os_error(std::string_view what) const {
  return common::Error(
      fmt::format("cannot {} the scratch file in {}: {}", what, folder_, std::strerror(errno)));
}

common::Status ScratchFile::write_all(common::ByteView bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return os_error("write");
    // A write may be partial: of 10 bytes, 4 may go first, leaving 6 for the next round while
    // size_ grows by 4.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    size_ += static_cast<std::uint64_t>(written);
  }
  return common::ok();
}

common::Status ScratchFile::clear() {
  if (::ftruncate(fd_, 0) != 0) return os_error("empty");
  size_ = 0;
  // Truncating does not move the file offset; without the rewind, the next write would leave a gap
  // of zeros before it.
  return rewind();
}

// Reads and writes share one offset, so written data must be rewound before it is read back.
common::Status ScratchFile::rewind() {
  if (::lseek(fd_, 0, SEEK_SET) != 0) return os_error("rewind");
  return common::ok();
}

// Returns 0 at the end of the file and may fill only part of the buffer. An interrupted read is
// retried.
common::Result<std::size_t> ScratchFile::read(std::span<std::uint8_t> buffer) {
  while (true) {
    ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return os_error("read");
  }
}

}  // namespace zari::dict

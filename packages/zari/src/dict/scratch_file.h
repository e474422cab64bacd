// A nameless scratch file beside a given path, where downloaded bytes that are not yet
// authenticated wait until they may be used. It is unlinked as soon as it is created, so nothing
// of it stays on disk after the process ends, however it ends.
//
// Thread-safety: one owner; not to be shared between threads.
#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "common/error.h"

namespace zari::dict {

class ScratchFile {
 public:
  // Created readable by the owner only in the folder of `beside`, on the same file system.
  static common::Result<ScratchFile> create_beside(const std::string& beside);

  ScratchFile(ScratchFile&& other) noexcept;
  ScratchFile& operator=(ScratchFile&& other) noexcept;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();

  common::Status write_all(common::ByteView bytes);
  // Empties the file and starts writing and reading at its beginning again.
  common::Status clear();
  // Starts reading at the beginning.
  common::Status rewind();
  // Reads up to `buffer.size()` bytes; 0 at the end.
  common::Result<std::size_t> read(std::span<std::uint8_t> buffer);
  std::uint64_t size() const { return size_; }

 private:
  ScratchFile(std::string folder, int fd) : folder_(std::move(folder)), fd_(fd) {}
  common::Error os_error(std::string_view what) const;

  std::string folder_;  // for error texts
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace zari::dict

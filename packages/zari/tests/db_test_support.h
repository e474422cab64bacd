// Helpers of the store's tests: a private temporary directory, removed with everything in it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

namespace zari::testing {

// Makes a directory of its own under the system's temporary path and deletes the whole tree when
// destroyed, so paths from it are good only during its lifetime; copying is disabled because two
// owners would delete the same tree.
class TempDir {
 public:
  explicit TempDir(const std::string& name = "db") {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("nemlo-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // With an error code, remove_all reports a failed deletion here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace zari::testing

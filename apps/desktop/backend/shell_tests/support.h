// Helpers of the shell tests: a temporary directory of one test.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

namespace shell_tests {

// Makes a fresh directory when constructed and removes it with all its contents when destroyed, so
// files below path() last as long as the object. Copying is deleted, since two owners would remove
// the same directory.
class TempDir {
 public:
  explicit TempDir(const std::string& name) {
    std::random_device random;
    path_ =
        std::filesystem::temp_directory_path() /
        ("nemlo-shell-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace shell_tests

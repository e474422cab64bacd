// Helpers of the store's tests: a private temporary directory and whole-file reads.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "sqlite/connection.h"

namespace sqlite::testing {

// Creates a directory on construction and deletes its whole tree on destruction, so a test
// declares it before the connections it opens inside and those close first. The free functions
// move raw bytes in and out of such files and read a single integer from a query.
class TempDir {
 public:
  explicit TempDir(const std::string& name = "store") {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("nemlo-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  // A copy would delete the same tree when it is destroyed, under the remaining owner.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // Passing an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline common::Result<std::int64_t> count_of(Connection& connection, const std::string& sql) {
  return connection.query_one(sql, [](const Row& row) { return row.int64(0); });
}

}  // namespace sqlite::testing

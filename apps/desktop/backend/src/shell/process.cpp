// Restart by exec of the executable's path. File descriptors of GLib, D-Bus and WebKit are opened
// close-on-exec, so the new run starts with none of ours and takes the bus name afresh.
#include "shell/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log.h"

namespace nemlo_lib::shell {

namespace {

std::filesystem::path& kept() {
  static std::filesystem::path path;
  return path;
}

}  // namespace

void remember_executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  kept() = error ? std::filesystem::path("/proc/self/exe") : path;
}

const std::filesystem::path& executable_path() {
  if (kept().empty()) remember_executable();
  return kept();
}

common::Error restart() {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  const std::string path = executable_path().string();
  char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
  execv(path.c_str(), arguments);
  return common::Error("cannot restart " + path + ": " + std::strerror(errno));
}

}  // namespace nemlo_lib::shell

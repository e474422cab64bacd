// Deleting the stale browser host manifest. unlink() removes a symbolic link itself, never what it
// points to, and fails on a folder, which is reported rather than removed.
#include "modes/gui/host_manifest.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "config.h"

namespace nemlo_lib::modes::gui::host_manifest {

std::vector<std::filesystem::path> stale_paths(const std::filesystem::path& home) {
  return {home / ".config/google-chrome/NativeMessagingHosts" / "com.corvantel.nemlo.host.json"};
}

common::Status remove_stale() {
  auto home = config::absolute_dir(std::getenv("HOME"));
  if (!home) return common::Error("HOME is not set");
  for (const auto& path : stale_paths(*home)) {
    if (::unlink(path.c_str()) == 0) {
      common::log::info("nemlo_lib::modes::gui::host_manifest", "removed stale host manifest {}",
                        path.string());
      continue;
    }
    if (errno == ENOENT || errno == ENOTDIR) continue;
    return common::Error(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  }
  return common::ok();
}

}  // namespace nemlo_lib::modes::gui::host_manifest

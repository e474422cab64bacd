// The process service: where our executable lives and the restart into it.
//
// The path is read from /proc/self/exe once, at start: after an update has replaced the file,
// /proc/self/exe still names the old, deleted one, so a restart runs the path, which holds the new.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"

namespace nemlo_lib::shell {

// Reads and keeps the executable's path; call once early on the main thread.
void remember_executable();
// The kept path (read now if it was not kept yet).
const std::filesystem::path& executable_path();

// Replaces this process with a new run of the executable, with no arguments; returns only when
// that fails. Logs are flushed first.
common::Error restart();

}  // namespace nemlo_lib::shell

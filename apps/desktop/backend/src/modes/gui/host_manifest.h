// Removal of the browser native-messaging host manifest that earlier releases installed; the
// program no longer talks to the browser that way and never writes the file. Thread-safe.
#pragma once

#include <filesystem>
#include <vector>

#include "common/error.h"

namespace nemlo_lib::modes::gui::host_manifest {

// The manifests to remove under a home directory (one).
std::vector<std::filesystem::path> stale_paths(const std::filesystem::path& home);

// Deletes each stale manifest under $HOME that exists (logging each deletion). Fails with "HOME is
// not set" when HOME is unset, empty or relative, and with "{path}: {cause}" when a deletion fails
// for another reason than absence.
common::Status remove_stale();

}  // namespace nemlo_lib::modes::gui::host_manifest

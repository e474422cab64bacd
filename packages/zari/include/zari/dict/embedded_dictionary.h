// The zstd dictionary for entry blobs, carried inside the program (the file named by the build-time
// setting kZstdDictionaryFile, embedded at build time). Read-only; safe from any thread.
#pragma once

#include <span>

namespace zari::dict {

// The dictionary's bytes; empty in a build made before the dictionary was trained.
std::span<const unsigned char> embedded_entries_zdict();

}  // namespace zari::dict

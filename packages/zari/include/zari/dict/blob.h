// The entry blob codec: a wire entry as one zstd frame of its compact JSON, compressed with the
// built-in dictionary (zari/dict/embedded_dictionary.h) at level 19, and back.
//
// Thread-safety: both functions may run on any number of threads at once. The digested dictionaries
// are built once per process and then only read; each thread keeps its own zstd contexts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "common/error.h"
#include "darurored/api/types/dictionary.h"

namespace zari::dict::blob {

// The id that the built-in dictionary's header carries, and that every frame written here names.
inline constexpr std::uint32_t kDictionaryId = 0x38EAAFE1;
inline constexpr std::size_t kDictionarySize = 114'688;
inline constexpr int kCompressionLevel = 19;
// The largest decompressed entry accepted.
inline constexpr std::size_t kMaxEntrySize = 16 * 1024 * 1024;

// The blob of an entry: one frame recording its content size and the dictionary id, no checksum.
// Fails with zstd's error name.
common::Result<common::Bytes> compress_wire(
    const darurored::api::types::ModifiedDictionaryEntry& entry);

// The entry a blob holds, whoever wrote it and at whatever level. Fails with zstd's error name
// ("Dictionary mismatch", "Destination buffer is too small" past kMaxEntrySize, ...) or the JSON
// reader's error.
common::Result<darurored::api::types::ModifiedDictionaryEntry> decompress_entry(
    common::ByteView blob);

}  // namespace zari::dict::blob

// Decompression of an authenticated artifact from its scratch file into the artifact file, with a
// bound on how far it may expand.
//
// Thread-safety: runs on the caller's thread on the two files it is given.
#pragma once

#include "common/error.h"
#include "dict/scratch_file.h"
#include "zari/platform/native.h"

namespace zari::dict::artifact {

// Decompresses the whole zstd stream in `compressed` into `file`. Fails, having written no more
// than the bound, when the output would pass kMaxArtifactExpansion times the compressed size (or
// kArtifactExpansionFloor, whichever is larger), and when the stream does not end on a complete
// frame.
common::Status unpack_artifact(ScratchFile& compressed, platform::native::ArtifactSink& file);

}  // namespace zari::dict::artifact

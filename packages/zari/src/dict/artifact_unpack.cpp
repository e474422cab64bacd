// The artifact's decompression: the scratch file read piece by piece through one zstd stream
// into the artifact file.
//
// Invariants: memory stays bounded (one input and one output buffer and the zstd window); the
// artifact file never receives more than the expansion bound; success only when the stream ended
// on a completed, fully flushed frame.
#include "dict/artifact_unpack.h"

#include <fmt/format.h>
#include <zstd.h>

#include <algorithm>
#include <memory>

#include "zari/dict/artifact.h"

namespace zari::dict::artifact {
namespace {

struct DctxFree {
  void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
};

std::uint64_t expansion_bound(std::uint64_t compressed) {
  return std::max(compressed * kMaxArtifactExpansion, kArtifactExpansionFloor);
}

class Decompressor {
 public:
  Decompressor(platform::native::ArtifactSink& file, std::uint64_t bound)
      : ctx_(ZSTD_createDCtx()), out_(ZSTD_DStreamOutSize()), file_(file), bound_(bound) {}

  // Decompresses one piece of the stream into the file.
  common::Status write(common::ByteView compressed) {
    if (!ctx_) return common::Error("cannot set up zstd");
    saw_input_ = true;
    ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
    // Until the input is used up and everything decoded from it is flushed.
    while (true) {
      ZSTD_outBuffer out{out_.data(), out_.size(), 0};
      std::size_t hint = ZSTD_decompressStream(ctx_.get(), &out, &in);
      if (ZSTD_isError(hint)) {
        return common::Error(
            fmt::format("artifact decompression failed: {}", ZSTD_getErrorName(hint)));
      }
      if (out.pos > bound_ - written_) {
        return common::Error(fmt::format(
            "artifact expands past {} bytes, more than a dictionary artifact can; refused",
            bound_));
      }
      NEMLO_TRY(file_.write_all(common::ByteView(out_.data(), out.pos)));
      written_ += out.pos;
      last_hint_ = hint;
      // 0: the frame is complete and flushed; asking again would start waiting for a next frame.
      if (in.pos == in.size && (hint == 0 || out.pos < out.size)) return common::ok();
    }
  }

  common::Status finish() const {
    if (saw_input_ && last_hint_ == 0) return common::ok();
    return common::Error("artifact is not a complete zstd stream");
  }

 private:
  std::unique_ptr<ZSTD_DCtx, DctxFree> ctx_;
  common::Bytes out_;
  platform::native::ArtifactSink& file_;
  const std::uint64_t bound_;
  std::uint64_t written_ = 0;
  std::size_t last_hint_ = 1;
  bool saw_input_ = false;
};

}  // namespace

common::Status unpack_artifact(ScratchFile& compressed, platform::native::ArtifactSink& file) {
  Decompressor decompressor(file, expansion_bound(compressed.size()));
  NEMLO_TRY(compressed.rewind());
  common::Bytes in(ZSTD_DStreamInSize());
  while (true) {
    NEMLO_TRY_ASSIGN(std::size_t got, compressed.read(in));
    if (got == 0) break;
    NEMLO_TRY(decompressor.write(common::ByteView(in.data(), got)));
  }
  return decompressor.finish();
}

}  // namespace zari::dict::artifact

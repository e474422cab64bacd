// The entry blob codec. Invariants: the two digested dictionaries are created once, under the guard
// of function-local statics, and are read-only afterwards; a zstd context is only ever used by the
// thread that owns it (one per thread and direction, reset by every call); a decode never holds
// more than kMaxEntrySize bytes of output.
#include "zari/dict/blob.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>
#include <string>

#include "zari/dict/embedded_dictionary.h"

namespace zari::dict::blob {
namespace {

namespace wire = darurored::api::types;

common::Error zstd_error(std::size_t code) {
  return common::Error(ZSTD_getErrorName(code));
}
common::Error zstd_error(ZSTD_ErrorCode code) {
  return common::Error(ZSTD_getErrorString(code));
}

struct CDictFree {
  void operator()(ZSTD_CDict* dict) const { ZSTD_freeCDict(dict); }
};
struct DDictFree {
  void operator()(ZSTD_DDict* dict) const { ZSTD_freeDDict(dict); }
};
struct CCtxFree {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct DCtxFree {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

const ZSTD_CDict* encoder_dict() {
  static const std::unique_ptr<ZSTD_CDict, CDictFree> dict([] {
    auto bytes = embedded_entries_zdict();
    return ZSTD_createCDict(bytes.data(), bytes.size(), kCompressionLevel);
  }());
  return dict.get();
}

const ZSTD_DDict* decoder_dict() {
  static const std::unique_ptr<ZSTD_DDict, DDictFree> dict([] {
    auto bytes = embedded_entries_zdict();
    return ZSTD_createDDict(bytes.data(), bytes.size());
  }());
  return dict.get();
}

ZSTD_CCtx* thread_cctx() {
  thread_local std::unique_ptr<ZSTD_CCtx, CCtxFree> context(ZSTD_createCCtx());
  return context.get();
}

ZSTD_DCtx* thread_dctx() {
  thread_local std::unique_ptr<ZSTD_DCtx, DCtxFree> context(ZSTD_createDCtx());
  return context.get();
}

// Decompresses every frame of `blob` into text of at most kMaxEntrySize bytes.
common::Result<std::string> decompress_text(common::ByteView blob) {
  ZSTD_DCtx* context = thread_dctx();
  const ZSTD_DDict* dict = decoder_dict();
  if (context == nullptr || dict == nullptr) return zstd_error(ZSTD_error_memory_allocation);
  ZSTD_DCtx_reset(context, ZSTD_reset_session_and_parameters);
  if (std::size_t rc = ZSTD_DCtx_refDDict(context, dict); ZSTD_isError(rc)) return zstd_error(rc);

  // Start from the size the frame records, when it records one that fits; grow otherwise.
  std::size_t capacity = 4096;
  unsigned long long recorded = ZSTD_getFrameContentSize(blob.data(), blob.size());
  if (recorded != ZSTD_CONTENTSIZE_UNKNOWN && recorded != ZSTD_CONTENTSIZE_ERROR) {
    if (recorded > kMaxEntrySize) return zstd_error(ZSTD_error_dstSize_tooSmall);
    capacity = static_cast<std::size_t>(recorded) + 1;
  }
  std::string text(std::min(capacity, kMaxEntrySize), '\0');
  ZSTD_inBuffer in{blob.data(), blob.size(), 0};
  ZSTD_outBuffer out{text.data(), text.size(), 0};
  while (true) {
    std::size_t remaining = ZSTD_decompressStream(context, &out, &in);
    if (ZSTD_isError(remaining)) return zstd_error(remaining);
    if (remaining == 0 && in.pos == in.size) break;  // every frame complete
    if (out.pos == out.size) {
      if (text.size() >= kMaxEntrySize) return zstd_error(ZSTD_error_dstSize_tooSmall);
      text.resize(std::min(text.size() * 2, kMaxEntrySize));
      out.dst = text.data();
      out.size = text.size();
    } else if (in.pos == in.size) {
      return zstd_error(ZSTD_error_srcSize_wrong);  // the last frame is cut short
    }
  }
  text.resize(out.pos);
  return text;
}

}  // namespace

common::Result<common::Bytes> compress_wire(const wire::ModifiedDictionaryEntry& entry) {
  std::string json;
  json.reserve(128);
  wire::append_modified_dictionary_entry(json, entry);
  ZSTD_CCtx* context = thread_cctx();
  const ZSTD_CDict* dict = encoder_dict();
  if (context == nullptr || dict == nullptr) return zstd_error(ZSTD_error_memory_allocation);
  common::Bytes frame(ZSTD_compressBound(json.size()));
  std::size_t size =
      ZSTD_compress_usingCDict(context, frame.data(), frame.size(), json.data(), json.size(), dict);
  if (ZSTD_isError(size)) return zstd_error(size);
  frame.resize(size);
  return frame;
}

common::Result<wire::ModifiedDictionaryEntry> decompress_entry(common::ByteView blob) {
  NEMLO_TRY_ASSIGN(std::string text, decompress_text(blob));
  return wire::read_modified_dictionary_entry(std::string_view(text));
}

}  // namespace zari::dict::blob

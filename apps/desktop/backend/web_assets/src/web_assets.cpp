// Lookup and decompression of the embedded web interface files. The generated table is sorted by
// path, so lookups are binary searches; decompression checks the frame's declared size against the
// table before trusting it.
#include "nemlo/web_assets.h"

#include <zstd.h>

#include <algorithm>
#include <string>

#include "embedded.h"

namespace nemlo::web_assets {

namespace {

// Maps a request path to an entry of the generated table and expands that entry's bytes on demand.
// resolve() tries find() first and falls back to the entry page only for paths shaped like routes;
// decompress() then works from the entry. Returned pointers refer into the table itself, so
// callers must not free them.
constexpr std::string_view kEntryPage = "/index.html";

// Only a dot after the last slash counts: "/favicon.ico" has an extension, "/v1.2/cards" has none.
bool has_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
}

}  // namespace

std::span<const Asset> all() {
  return {detail::kAssets, detail::kAssetCount};
}

const Asset* find(std::string_view path) {
  const auto assets = all();
  const auto found = std::lower_bound(
      assets.begin(), assets.end(), path,
      [](const Asset& asset, std::string_view wanted) { return asset.path < wanted; });
  // lower_bound stops at the first path not less than the wanted one, which may be another file or
  // the end.
  return found != assets.end() && found->path == path ? &*found : nullptr;
}

const Asset* resolve(std::string_view path) {
  if (const Asset* file = find(path)) return file;
  const bool client_route =
      path.starts_with('/') && !path.starts_with("/assets/") && !has_extension(path);
  return client_route ? find(kEntryPage) : nullptr;
}

common::Result<std::string> decompress(const Asset& asset) {
  const auto frame_size =
      ZSTD_getFrameContentSize(asset.compressed.data(), asset.compressed.size());
  // zstd's "unknown size" and "error" results are huge sentinel values, so they fail this
  // comparison too, before anything is allocated.
  if (frame_size != asset.size) {
    return common::Error("embedded file " + std::string(asset.path) + " has a damaged frame");
  }
  std::string bytes(asset.size, '\0');
  const auto written =
      ZSTD_decompress(bytes.data(), bytes.size(), asset.compressed.data(), asset.compressed.size());
  // One return value carries either an error code or a byte count, so the error test comes first.
  if (ZSTD_isError(written) || written != asset.size) {
    return common::Error("cannot decompress embedded file " + std::string(asset.path) + ": " +
                         (ZSTD_isError(written) ? ZSTD_getErrorName(written) : "short output"));
  }
  return bytes;
}

std::string_view content_security_policy() {
  return detail::kContentSecurityPolicy;
}

bool is_placeholder() {
  return detail::kPlaceholder;
}

}  // namespace nemlo::web_assets

// The web interface's built files, embedded in the executable compressed with zstd, as the window
// shell serves them under its own scheme.
//
// The table is generated at build time from apps/desktop/dist (configuring fails when the
// interface was not built) and is immutable: every function here is safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"

namespace nemlo::web_assets {

// One embedded file.
struct Asset {
  std::string_view path;          // as served, from the root: "/index.html", "/assets/index-x.js"
  std::string_view content_type;  // for the response header, with the charset of text files
  std::span<const std::uint8_t> compressed;  // one zstd frame
  std::size_t size;                          // bytes once decompressed
};

// Every embedded file, sorted by path.
std::span<const Asset> all();

// The file at exactly `path`, or nullptr.
const Asset* find(std::string_view path);

// The file to serve for a request path: the file itself when embedded; the entry page for "/" and
// for the interface's own routes (a path without a file extension outside "/assets/"); nullptr for
// anything else, which the shell answers with 404.
const Asset* resolve(std::string_view path);

// The file's bytes; fails only if the embedded frame is damaged.
common::Result<std::string> decompress(const Asset& asset);

// The content security policy the entry page declares, for the shell's response header; empty for
// the placeholder page.
std::string_view content_security_policy();

// True when the interface was not built and a placeholder page stands in for it.
bool is_placeholder();

}  // namespace nemlo::web_assets

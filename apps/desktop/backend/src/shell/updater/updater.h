// The updater: asks the feed for a newer release, downloads its package (the new executable),
// checks its minisign signature with the build's public key before anything is written, and
// replaces the executable atomically. It never installs the running version or an older one.
//
// The feed answers GET {api}/releases/desktop/{target}/{arch}/{current_version} with 204 when there
// is nothing newer, or with {"version", "notes", "pub_date", "url", "signature"}, the signature
// being the minisign signature file of the package whose trusted comment carries
// "version:{version}".
//
// Blocking calls (network, files): run them on the runtime. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "minisign/minisign.h"

namespace nemlo_lib::shell::updater {

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

// Compares dotted version texts numerically ("0.0.10" > "0.0.9"); fails for a text that is not
// dot-separated numbers (an optional "v" in front allowed).
common::Result<int> compare_versions(std::string_view a, std::string_view b);

// The feed URL for this build: the template filled with "linux", the machine's architecture and
// the current version.
std::string feed_url(std::string_view api_base, std::string_view current_version);

// Reads a feed answer; a release not newer than `current_version` counts as none.
common::Result<std::optional<Release>> parse_feed(std::string_view body,
                                                  std::string_view current_version);

// Asks the feed; none when nothing newer is offered.
common::Result<std::optional<Release>> check(std::string_view api_base,
                                             std::string_view current_version);

// Progress of a download: first the announced length (none when unknown), then each chunk.
struct Progress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> chunk;
  std::function<void()> finished;
};

// Checks the package bytes against the release: signature by `key` and the signed version.
common::Status verify_package(const minisign::PublicKey& key, const Release& release,
                              std::string_view package);

// Writes `package` over `executable` atomically (a new file beside it, synced, renamed over it),
// keeping the executable's permission bits.
common::Status replace_executable(const std::filesystem::path& executable,
                                  std::string_view package);

// Downloads, verifies and installs the release over `executable`; on any failure the executable
// is left as it was.
common::Status download_and_install(const Release& release, std::string_view current_version,
                                    const minisign::PublicKey& key,
                                    const std::filesystem::path& executable,
                                    const Progress& progress);

}  // namespace nemlo_lib::shell::updater

// Feed, download and install. The package is held in memory until its signature and signed version
// check out; only then is a file written, beside the executable, and renamed over it, so a failure
// at any step leaves the old executable in place.
#include "shell/updater/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/json.h"
#include "darurored/client.h"

namespace nemlo_lib::shell::updater {

namespace {

// Upper bound for a package, which is collected whole in memory. download_and_install tests it
// against the announced length and again against the bytes received; exactly 512 MiB still passes.
constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

// Splits at the dots and reads each part as an unsigned decimal, so "v1.12.0" gives {1, 12, 0}. At
// least one part is required: an empty text is an error, not an empty version.
common::Result<std::vector<std::uint64_t>> version_parts(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  std::vector<std::uint64_t> parts;
  while (true) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars stops at the first character that is no digit, so the end must be compared too:
    // "3-beta" would otherwise pass as 3. The empty test catches "1..2" and a trailing dot, and
    // the error code a number too large for 64 bits.
    if (part.empty() || error != std::errc() || end != part.data() + part.size()) {
      return common::Error("invalid version \"" + std::string(text) + "\"");
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

std::string architecture() {
  utsname name{};
  if (uname(&name) != 0) return "unknown";
  return name.machine;
}

common::Error errno_error(const std::string& what) {
  return common::Error(what + ": " + std::strerror(errno));
}

// The value of the field `name` in a trusted comment of tab- or blank-separated "key:value" fields.
std::optional<std::string_view> comment_field(std::string_view comment, std::string_view name) {
  while (!comment.empty()) {
    const auto end = comment.find_first_of("\t ");
    const std::string_view field = comment.substr(0, end);
    // The size test comes first so that the index after the name is in range; the colon test keeps
    // "versions:2" from matching "version".
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':') {
      return field.substr(name.size() + 1);
    }
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace

common::Result<int> compare_versions(std::string_view a, std::string_view b) {
  NEMLO_TRY_ASSIGN(auto left, version_parts(a));
  NEMLO_TRY_ASSIGN(auto right, version_parts(b));
  const std::size_t length = std::max(left.size(), right.size());
  // Missing parts count as zero, so "1.2" equals "1.2.0". Without the padding the vector
  // comparison would rank the shorter one lower. The comparison then goes part by part from the
  // left, which puts {0, 0, 9} before {0, 0, 10}.
  left.resize(length, 0);
  right.resize(length, 0);
  if (left < right) return -1;
  return left == right ? 0 : 1;
}

std::string feed_url(std::string_view api_base, std::string_view current_version) {
  return std::string(api_base) + "/releases/desktop/linux/" + architecture() + "/" +
         std::string(current_version);
}

common::Result<std::optional<Release>> parse_feed(std::string_view body,
                                                  std::string_view current_version) {
  const nlohmann::json feed = common::json::parse(body);
  if (feed.is_discarded() || !feed.is_object()) return common::Error("update feed is not JSON");
  // A missing key and a value that is not a string look the same to the caller, so "notes": null
  // simply means no notes.
  const auto text = [&feed](const char* key) -> std::optional<std::string> {
    const auto found = feed.find(key);
    if (found == feed.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  Release release;
  auto version = text("version");
  auto url = text("url");
  if (!version || !url) return common::Error("update feed without version or url");
  release.version = *version;
  release.url = *url;
  release.notes = text("notes");
  // A missing signature does not fail the feed. It becomes an empty text, which verify_package
  // refuses before anything is written.
  release.signature = text("signature").value_or("");
  NEMLO_TRY_ASSIGN(int order, compare_versions(release.version, current_version));
  if (order <= 0) return std::optional<Release>();
  return std::optional<Release>(std::move(release));
}

common::Result<std::optional<Release>> check(std::string_view api_base,
                                             std::string_view current_version) {
  const std::string url = feed_url(api_base, current_version);
  darurored::http::Request request;
  request.url = url;
  NEMLO_TRY_ASSIGN(auto response, darurored::client_for(false).perform(request));
  // This test must precede the one for 200, because 204 is the regular answer for "nothing newer"
  // and has no JSON to parse.
  if (response.status == 204) return std::optional<Release>();
  if (response.status != 200) {
    return common::Error("update feed " + url + " answered " + std::to_string(response.status));
  }
  return parse_feed(response.body, current_version);
}

common::Status verify_package(const minisign::PublicKey& key, const Release& release,
                              std::string_view package) {
  if (release.signature.empty()) return common::Error("update package is not signed");
  auto trusted = minisign::verify(key, package, release.signature);
  if (!trusted.ok()) {
    return std::move(trusted).error().context("update package signature rejected");
  }
  // The signature alone proves only that the key signed these bytes, not which release they are.
  // If the feed announced 2.0.0 with a package signed for 1.9.0, the newer-version test would pass
  // and this one stops it. The match is textual, so "v2.0.0" and "2.0.0" differ here although
  // compare_versions calls them equal.
  const auto signed_version = comment_field(*trusted, "version");
  if (!signed_version || *signed_version != release.version) {
    return common::Error("update package signed for another version");
  }
  return common::ok();
}

common::Status replace_executable(const std::filesystem::path& executable,
                                  std::string_view package) {
  struct stat current {};
  if (stat(executable.c_str(), &current) != 0)
    return errno_error("cannot read " + executable.string());
  // The file must be in the executable's own directory, since rename cannot cross filesystems.
  // mkstemp overwrites the X characters in place, so `temporary` holds the real name afterwards.
  std::string temporary = (executable.parent_path() / ".nemlo-update-XXXXXX").string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return errno_error("cannot create a file beside " + executable.string());
  // For failures while the descriptor is open. The error is built first because close and unlink
  // may change errno.
  const auto fail = [&](const std::string& what) {
    common::Error error = errno_error(what);
    close(fd);
    unlink(temporary.c_str());
    return error;
  };
  std::size_t written = 0;
  // write may take fewer bytes than asked, so each round continues at `written`; an interrupted
  // call is repeated.
  while (written < package.size()) {
    const ssize_t n = write(fd, package.data() + written, package.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("cannot write " + temporary);
    written += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file readable and writable by its owner only, so without this the new
  // executable could not be run. The mask drops the file type bits: 0100755 becomes 0755.
  if (fchmod(fd, current.st_mode & 07777) != 0) return fail("cannot set the mode of " + temporary);
  // The data has to reach the disk before the rename, or a crash could leave the executable's name
  // on an incomplete file.
  if (fsync(fd) != 0) return fail("cannot sync " + temporary);
  // `fail` is not used from here on, as it would close the descriptor a second time.
  if (close(fd) != 0) {
    unlink(temporary.c_str());
    return errno_error("cannot close " + temporary);
  }
  if (rename(temporary.c_str(), executable.c_str()) != 0) {
    common::Error error = errno_error("cannot replace " + executable.string());
    unlink(temporary.c_str());
    return error;
  }
  // Syncing the directory makes the rename itself durable. The results are ignored because the new
  // executable is already in place.
  if (const int dir = open(executable.parent_path().c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return common::ok();
}

common::Status download_and_install(const Release& release, std::string_view current_version,
                                    const minisign::PublicKey& key,
                                    const std::filesystem::path& executable,
                                    const Progress& progress) {
  // Checked again here, before any network traffic, so the rule holds for a Release that did not
  // come through parse_feed.
  NEMLO_TRY_ASSIGN(int order, compare_versions(release.version, current_version));
  if (order <= 0) {
    return common::Error("refusing to install " + release.version + " over " +
                         std::string(current_version));
  }
  std::string package;
  bool started = false;
  darurored::http::Request request;
  request.url = release.url;
  request.body_sink = [&](const darurored::http::Response& head,
                          common::ByteView chunk) -> common::Status {
    if (head.status != 200) return common::ok();  // the error body is not the package
    if (!started) {
      started = true;
      std::optional<std::uint64_t> length;
      if (const std::string* announced = head.header("content-length")) {
        std::uint64_t value = 0;
        const auto [end, error] =
            std::from_chars(announced->data(), announced->data() + announced->size(), value);
        // A length that is not a plain number counts as unknown and does not end the download.
        if (error == std::errc() && end == announced->data() + announced->size()) length = value;
      }
      if (length && *length > kMaxPackageBytes) return common::Error("update package is too large");
      if (progress.started) progress.started(length);
    }
    // The announced length may be absent or too small, so the bytes really received are counted as
    // well, before they are appended.
    if (package.size() + chunk.size() > kMaxPackageBytes) {
      return common::Error("update package is too large");
    }
    package.append(common::as_text(chunk));
    if (progress.chunk) progress.chunk(chunk.size());
    return common::ok();
  };
  NEMLO_TRY_ASSIGN(auto response, darurored::client_for(false).perform(request));
  if (response.status != 200) {
    return common::Error("update package " + release.url + " answered " +
                         std::to_string(response.status));
  }
  // With an empty body the sink may never have run; this keeps `started` ahead of `finished`.
  if (!started && progress.started) progress.started(std::nullopt);
  // `finished` means the bytes have arrived, not that the update is installed: verification and
  // replacement follow and can still fail.
  if (progress.finished) progress.finished();
  NEMLO_TRY(verify_package(key, release, package));
  return replace_executable(executable, package);
}

}  // namespace nemlo_lib::shell::updater

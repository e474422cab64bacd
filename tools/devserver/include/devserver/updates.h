// The development update feed: at most one offered release, whose package is signed with the
// development update key when it is offered. Tests offer broken packages on purpose: unsigned,
// signed with another key, or truncated after signing.
//
// Thread-safe: one mutex guards the offer.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "common/error.h"

namespace devserver {

enum class PackageForm { kSigned, kUnsigned, kWrongKey, kTruncated };

struct OfferedRelease {
  std::string version;
  std::string notes;
  std::string package;    // the bytes served
  std::string signature;  // the minisign signature file, empty when unsigned
};

class UpdateFeed {
 public:
  // Signs `package` with the key in `secret_key_file` (our tools' format) and offers it.
  common::Status offer(const std::string& version, const std::string& notes, std::string package,
                       PackageForm form, const std::string& secret_key_file);
  void withdraw();
  std::optional<OfferedRelease> offered() const;

 private:
  mutable std::mutex mutex_;
  std::optional<OfferedRelease> offered_;
};

}  // namespace devserver

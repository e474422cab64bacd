// The development update feed's offer and the signing of its packages.
#include "devserver/updates.h"

#include <fstream>
#include <iterator>

#include "minisign/minisign.h"

namespace devserver {

// Builds the whole release, signature included, before taking the lock, then swaps it in as the
// single offer that withdraw() clears and offered() reads. Any error returns before the swap, so
// the previous offer stays in place.
common::Status UpdateFeed::offer(const std::string& version, const std::string& notes,
                                 std::string package, PackageForm form,
                                 const std::string& secret_key_file) {
  OfferedRelease release{version, notes, std::move(package), ""};
  if (form != PackageForm::kUnsigned) {
    minisign::SecretKey secret;
    if (form == PackageForm::kWrongKey) {
      // A key generated for this call alone signs the package; secret_key_file is not read.
      NEMLO_TRY_ASSIGN(secret, minisign::generate());
    } else {
      std::ifstream file(secret_key_file);
      if (!file) return common::Error("cannot read the update key " + secret_key_file);
      const std::string text((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
      NEMLO_TRY_ASSIGN(secret, minisign::parse_secret_key_file(text));
    }
    NEMLO_TRY_ASSIGN(release.signature,
                     minisign::sign(secret, release.package, "file:nemlo\tversion:" + version));
  }
  // Cutting must follow signing: the signature then covers the full package while only half is
  // offered, e.g. 1001 bytes signed, 500 kept.
  if (form == PackageForm::kTruncated) release.package.resize(release.package.size() / 2);
  std::lock_guard lock(mutex_);
  offered_ = std::move(release);
  return common::ok();
}

void UpdateFeed::withdraw() {
  std::lock_guard lock(mutex_);
  offered_.reset();
}

std::optional<OfferedRelease> UpdateFeed::offered() const {
  std::lock_guard lock(mutex_);
  // The copy is made under the lock, so a later offer or withdrawal does not change what the
  // caller holds.
  return offered_;
}

}  // namespace devserver

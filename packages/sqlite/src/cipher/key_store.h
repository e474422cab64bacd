// Process-wide key material of the encrypting VFS.
//
// - The key cache derives the keys of a (passphrase, salt) pair once and shares them while any
//   open file holds them; when the last holder lets go they are wiped. It remembers a pair only
//   by a SHA-256 fingerprint, never the passphrase.
// - Key grants let ATTACH key a file: attach() issues a grant, passes its opaque token in the file
//   name's "key_ref" parameter, and revokes it once the ATTACH has run; the passphrase itself
//   never travels through SQL or a file name.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cipher/page_cipher.h"
#include "common/bytes.h"
#include "common/error.h"

namespace sqlite::cipher {

// The keys of `salt` under `passphrase`, derived now or shared from an earlier derivation.
common::Result<std::shared_ptr<const PageKeys>> keys_for(std::string_view passphrase,
                                                         const Salt& salt);
// Derivations done by this process so far (for tests and benchmarks).
std::size_t derivation_count();
// Key sets cached now, that is held by some open file (for tests).
std::size_t cached_key_sets();

// What a grant declares for the file opened with it.
struct Grant {
  bool plain = false;             // a plain SQLite file: no encryption at all
  common::SecretText passphrase;  // otherwise the passphrase
};

// Issues a grant (a passphrase, or plain when none) and returns its token.
std::string issue_grant(std::optional<std::string_view> passphrase);
// The grant of a token, if it is still valid.
std::optional<Grant> redeem_grant(std::string_view token);
void revoke_grant(const std::string& token);

// Revokes a grant when it goes out of scope.
class ScopedGrant {
 public:
  explicit ScopedGrant(std::optional<std::string_view> passphrase)
      : token_(issue_grant(passphrase)) {}
  ScopedGrant(const ScopedGrant&) = delete;
  ScopedGrant& operator=(const ScopedGrant&) = delete;
  ~ScopedGrant() { revoke_grant(token_); }
  const std::string& token() const { return token_; }

 private:
  std::string token_;
};

}  // namespace sqlite::cipher

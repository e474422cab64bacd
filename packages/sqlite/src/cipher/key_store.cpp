// The key cache and the key grants of the encrypting VFS.
//
// Invariants: the cache holds weak references only, so keys live exactly as long as some open
// file uses them, and the entry with its fingerprint goes when the last holder lets go.
// Derivation runs outside the lock.
#include "cipher/key_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace sqlite::cipher {

namespace {

using Fingerprint = std::array<std::uint8_t, SHA256_DIGEST_LENGTH>;

struct KeyCache {
  std::mutex mutex;
  std::map<Fingerprint, std::weak_ptr<const PageKeys>> entries;
  std::atomic<std::size_t> derivations{0};
};

KeyCache& cache() {
  static KeyCache* instance = new KeyCache();  // lives as long as the process
  return *instance;
}

Fingerprint fingerprint(std::string_view passphrase, const Salt& salt) {
  std::string input(reinterpret_cast<const char*>(salt.data()), salt.size());
  input.append(passphrase.data(), passphrase.size());
  Fingerprint digest{};
  unsigned int size = 0;
  EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha256(), nullptr);
  common::wipe(input);
  return digest;
}

// Removes the entry of `print` once no file holds its keys, wiping the fingerprint.
void forget(const Fingerprint& print) {
  KeyCache& keys_cache = cache();
  std::lock_guard lock(keys_cache.mutex);
  auto found = keys_cache.entries.find(print);
  if (found == keys_cache.entries.end() || !found->second.expired()) return;
  auto node = keys_cache.entries.extract(found);
  OPENSSL_cleanse(node.key().data(), node.key().size());
}

struct StoredGrant {
  bool plain = false;
  std::string passphrase;  // wiped on revocation
};

struct Grants {
  std::mutex mutex;
  std::map<std::string, StoredGrant, std::less<>> by_token;
};

Grants& grants() {
  static Grants* instance = new Grants();
  return *instance;
}

std::string random_token() {
  std::uint8_t bytes[16];
  std::string token(2 * sizeof(bytes), '0');
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
    // A token only has to be unique within the process; fall back to a counter.
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t value = ++counter;
    std::memcpy(bytes, &value, sizeof(value));
    std::memset(bytes + sizeof(value), 0, sizeof(bytes) - sizeof(value));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < sizeof(bytes); ++i) {
    token[2 * i] = kHex[bytes[i] >> 4];
    token[2 * i + 1] = kHex[bytes[i] & 0xf];
  }
  return token;
}

}  // namespace

common::Result<std::shared_ptr<const PageKeys>> keys_for(std::string_view passphrase,
                                                         const Salt& salt) {
  KeyCache& keys_cache = cache();
  Fingerprint print = fingerprint(passphrase, salt);
  {
    std::lock_guard lock(keys_cache.mutex);
    auto found = keys_cache.entries.find(print);
    if (found != keys_cache.entries.end()) {
      if (auto keys = found->second.lock()) return keys;
    }
  }
  NEMLO_TRY_ASSIGN(std::shared_ptr<const PageKeys> derived, derive_keys(passphrase, salt));
  ++keys_cache.derivations;
  std::lock_guard lock(keys_cache.mutex);
  auto found = keys_cache.entries.find(print);
  if (found != keys_cache.entries.end()) {
    if (auto existing = found->second.lock()) return existing;  // another thread was quicker
  }
  // The last holder's release forgets the fingerprint too: nothing of the pair outlives its files.
  std::shared_ptr<const PageKeys> tracked(derived.get(), [derived, print](const PageKeys*) mutable {
    forget(print);
    derived.reset();
  });
  keys_cache.entries[print] = tracked;
  return tracked;
}

std::size_t cached_key_sets() {
  std::lock_guard lock(cache().mutex);
  return cache().entries.size();
}

std::size_t derivation_count() {
  return cache().derivations.load();
}

std::string issue_grant(std::optional<std::string_view> passphrase) {
  std::string token = random_token();
  StoredGrant grant;
  grant.plain = !passphrase.has_value();
  if (passphrase) grant.passphrase.assign(passphrase->data(), passphrase->size());
  std::lock_guard lock(grants().mutex);
  grants().by_token[token] = std::move(grant);
  return token;
}

std::optional<Grant> redeem_grant(std::string_view token) {
  std::lock_guard lock(grants().mutex);
  auto found = grants().by_token.find(token);
  if (found == grants().by_token.end()) return std::nullopt;
  Grant grant;
  grant.plain = found->second.plain;
  grant.passphrase = common::SecretText(found->second.passphrase);
  return grant;
}

void revoke_grant(const std::string& token) {
  std::lock_guard lock(grants().mutex);
  auto found = grants().by_token.find(token);
  if (found == grants().by_token.end()) return;
  common::wipe(found->second.passphrase);
  grants().by_token.erase(found);
}

}  // namespace sqlite::cipher

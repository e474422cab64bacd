// The page format of encrypted database files and the keys it needs.
//
// A page is 4096 bytes; its last 80 are reserved for a 16-byte IV and a 64-byte HMAC-SHA512.
// Bytes [start, 4016) hold AES-256-CBC ciphertext, where start is 16 on page 1 (whose first 16
// bytes are the file's salt) and 0 elsewhere. The HMAC covers the ciphertext, the IV and the page
// number as 4 little-endian bytes. Keys: PBKDF2-HMAC-SHA512 with 256,000 iterations over the salt
// gives the 32-byte cipher key; PBKDF2-HMAC-SHA512 with 2 iterations of that key over the salt
// XOR 0x3a gives the 32-byte HMAC key.
//
// Thread-safety: PageKeys is immutable and shared; a PageCrypto is used by one thread at a time.
#pragma once

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "common/bytes.h"
#include "common/error.h"

namespace sqlite::cipher {

inline constexpr std::size_t kPageSize = 4096;
inline constexpr std::size_t kReserve = 80;
inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kIvSize = 16;
inline constexpr std::size_t kHmacSize = 64;
inline constexpr std::size_t kUsableSize = kPageSize - kReserve;
inline constexpr int kKdfIterations = 256'000;

using Salt = std::array<std::uint8_t, kSaltSize>;

// The derived keys of one file salt. `id` is unique within the process, so that a PageCrypto
// can tell whether its contexts already hold these keys.
struct PageKeys {
  std::uint64_t id = 0;
  Salt salt{};
  common::SecretBytes cipher_key;
  common::SecretBytes hmac_key;
};

// Derives the keys for `salt` from a passphrase (the slow step, about 0.2 s).
common::Result<std::shared_ptr<const PageKeys>> derive_keys(std::string_view passphrase,
                                                            const Salt& salt);

// Per-file cipher and MAC contexts, reused for every page: each is keyed once per PageKeys and
// then only given the page's IV (cipher) or started from the keyed inner and outer SHA-512 states
// (MAC), so a page costs no allocation. Key schedules and MAC states are cleansed when the
// contexts are rekeyed or freed.
class PageCrypto {
 public:
  PageCrypto();
  PageCrypto(const PageCrypto&) = delete;
  PageCrypto& operator=(const PageCrypto&) = delete;
  ~PageCrypto();

  // Encrypts the plain page image `plain` (kPageSize bytes) of page `pgno` into `out`.
  bool encrypt(const PageKeys& keys, std::uint32_t pgno, std::span<const std::uint8_t> plain,
               std::span<std::uint8_t> out);
  // Checks and decrypts the stored page `stored` into `out`; false when the HMAC does not match.
  // The reserved bytes of `out` read as zeros; page 1 starts with the SQLite header text.
  bool decrypt(const PageKeys& keys, std::uint32_t pgno, std::span<const std::uint8_t> stored,
               std::span<std::uint8_t> out);

 private:
  bool page_hmac(const PageKeys& keys, std::uint32_t pgno, std::span<const std::uint8_t> region,
                 std::uint8_t* mac);
  // Sets the HMAC's inner and outer states for `keys` unless they already hold them.
  void key_mac(const PageKeys& keys);
  // Readies `context` for one page under `keys` with `iv`, keying it only when `keyed_id` differs.
  bool start_cipher(EVP_CIPHER_CTX* context, std::uint64_t& keyed_id, const PageKeys& keys,
                    const std::uint8_t* iv, bool encrypting);

  EVP_CIPHER_CTX* encryptor_ = nullptr;
  EVP_CIPHER_CTX* decryptor_ = nullptr;
  SHA512_CTX mac_inner_{};  // SHA-512 after the key XOR ipad block
  SHA512_CTX mac_outer_{};  // SHA-512 after the key XOR opad block
  SHA512_CTX mac_work_{};
  std::uint64_t encryptor_keys_ = 0;  // PageKeys::id the contexts hold; 0: none
  std::uint64_t decryptor_keys_ = 0;
  std::uint64_t mac_keys_ = 0;
};

// A new random salt.
common::Result<Salt> random_salt();

}  // namespace sqlite::cipher

// The page format: key derivation, page encryption and checked decryption with OpenSSL 3.
//
// Invariants: decrypt() compares the HMAC before it decrypts and in constant time; a failed check
// leaves `out` zeroed, so no unauthenticated byte reaches SQLite. The algorithms are fetched once
// per process; a context is keyed only when the PageKeys it serves change (by id, never by
// address, which a freed and re-derived PageKeys may reuse), and every page still gets its own IV
// and a full HMAC.
#include "cipher/page_cipher.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstring>

namespace sqlite::cipher {

namespace {

constexpr char kSqliteHeader[] = "SQLite format 3";  // with its terminating zero: 16 bytes
static_assert(sizeof(kSqliteHeader) == kSaltSize);
constexpr std::size_t kKeySize = 32;

EVP_MAC* hmac_algorithm() {
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}

// Fetched once: passing EVP_aes_256_cbc() to every init would fetch it anew each time.
EVP_CIPHER* aes_256_cbc() {
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  return cipher;
}

std::uint64_t next_keys_id() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

std::size_t region_start(std::uint32_t pgno) {
  return pgno == 1 ? kSaltSize : 0;
}

}  // namespace

common::Result<std::shared_ptr<const PageKeys>> derive_keys(std::string_view passphrase,
                                                            const Salt& salt) {
  common::Bytes cipher_key(kKeySize);
  common::Bytes hmac_key(kKeySize);
  if (PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(),
                        static_cast<int>(salt.size()), kKdfIterations, EVP_sha512(),
                        static_cast<int>(kKeySize), cipher_key.data()) != 1) {
    return common::Error("deriving the database key failed");
  }
  Salt hmac_salt = salt;
  for (std::uint8_t& byte : hmac_salt) byte ^= 0x3a;
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(cipher_key.data()),
                        static_cast<int>(cipher_key.size()), hmac_salt.data(),
                        static_cast<int>(hmac_salt.size()), 2, EVP_sha512(),
                        static_cast<int>(kKeySize), hmac_key.data()) != 1) {
    common::wipe(cipher_key);
    return common::Error("deriving the database HMAC key failed");
  }
  auto keys = std::make_shared<PageKeys>();
  keys->id = next_keys_id();
  keys->salt = salt;
  keys->cipher_key = common::SecretBytes(std::move(cipher_key));
  keys->hmac_key = common::SecretBytes(std::move(hmac_key));
  return std::shared_ptr<const PageKeys>(std::move(keys));
}

common::Result<Salt> random_salt() {
  Salt salt{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    return common::Error("the random source failed");
  }
  return salt;
}

PageCrypto::PageCrypto()
    : encryptor_(EVP_CIPHER_CTX_new()),
      decryptor_(EVP_CIPHER_CTX_new()),
      mac_(EVP_MAC_CTX_new(hmac_algorithm())) {
  char digest[] = "SHA512";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  if (mac_ != nullptr && EVP_MAC_CTX_set_params(mac_, params) != 1) {
    EVP_MAC_CTX_free(mac_);
    mac_ = nullptr;
  }
}

PageCrypto::~PageCrypto() {
  // Freeing a context cleanses the key schedule it holds.
  EVP_CIPHER_CTX_free(encryptor_);
  EVP_CIPHER_CTX_free(decryptor_);
  EVP_MAC_CTX_free(mac_);
}

bool PageCrypto::start_cipher(EVP_CIPHER_CTX* context, std::uint64_t& keyed_id,
                              const PageKeys& keys, const std::uint8_t* iv, bool encrypting) {
  if (context == nullptr || aes_256_cbc() == nullptr) return false;
  int enc = encrypting ? 1 : 0;
  bool started = false;
  if (keyed_id != keys.id || keys.id == 0) {
    keyed_id = 0;
    started =
        EVP_CipherInit_ex2(context, aes_256_cbc(), keys.cipher_key.data(), iv, enc, nullptr) == 1;
    if (started) keyed_id = keys.id;
  } else {
    started = EVP_CipherInit_ex2(context, nullptr, nullptr, iv, enc, nullptr) == 1;
  }
  return started && EVP_CIPHER_CTX_set_padding(context, 0) == 1;
}

bool PageCrypto::page_hmac(const PageKeys& keys, std::uint32_t pgno,
                           std::span<const std::uint8_t> region, std::uint8_t* mac) {
  if (mac_ == nullptr) return false;
  // A null key restarts the MAC with the key it already holds.
  bool started = false;
  if (mac_keys_ != keys.id || keys.id == 0) {
    mac_keys_ = 0;
    started = EVP_MAC_init(mac_, keys.hmac_key.data(), keys.hmac_key.size(), nullptr) == 1;
    if (started) mac_keys_ = keys.id;
  } else {
    started = EVP_MAC_init(mac_, nullptr, 0, nullptr) == 1;
  }
  std::uint8_t pgno_le[4] = {static_cast<std::uint8_t>(pgno), static_cast<std::uint8_t>(pgno >> 8),
                             static_cast<std::uint8_t>(pgno >> 16),
                             static_cast<std::uint8_t>(pgno >> 24)};
  std::size_t written = 0;
  return started && EVP_MAC_update(mac_, region.data(), region.size()) == 1 &&
         EVP_MAC_update(mac_, pgno_le, sizeof(pgno_le)) == 1 &&
         EVP_MAC_final(mac_, mac, &written, kHmacSize) == 1 && written == kHmacSize;
}

bool PageCrypto::encrypt(const PageKeys& keys, std::uint32_t pgno,
                         std::span<const std::uint8_t> plain, std::span<std::uint8_t> out) {
  if (plain.size() != kPageSize || out.size() != kPageSize) return false;
  std::size_t start = region_start(pgno);
  std::uint8_t* iv = out.data() + kUsableSize;
  if (RAND_bytes(iv, static_cast<int>(kIvSize)) != 1) return false;
  int length = 0;
  int final_length = 0;
  bool encrypted =
      start_cipher(encryptor_, encryptor_keys_, keys, iv, true) &&
      EVP_EncryptUpdate(encryptor_, out.data() + start, &length, plain.data() + start,
                        static_cast<int>(kUsableSize - start)) == 1 &&
      EVP_EncryptFinal_ex(encryptor_, out.data() + start + length, &final_length) == 1 &&
      static_cast<std::size_t>(length + final_length) == kUsableSize - start;
  if (!encrypted) return false;
  if (pgno == 1) std::memcpy(out.data(), keys.salt.data(), kSaltSize);
  return page_hmac(keys, pgno, out.subspan(start, kUsableSize + kIvSize - start),
                   out.data() + kUsableSize + kIvSize);
}

bool PageCrypto::decrypt(const PageKeys& keys, std::uint32_t pgno,
                         std::span<const std::uint8_t> stored, std::span<std::uint8_t> out) {
  std::memset(out.data(), 0, out.size());
  if (stored.size() != kPageSize || out.size() != kPageSize) return false;
  std::size_t start = region_start(pgno);
  std::uint8_t mac[kHmacSize];
  if (!page_hmac(keys, pgno, stored.subspan(start, kUsableSize + kIvSize - start), mac) ||
      CRYPTO_memcmp(mac, stored.data() + kUsableSize + kIvSize, kHmacSize) != 0) {
    return false;
  }
  int length = 0;
  int final_length = 0;
  bool decrypted =
      start_cipher(decryptor_, decryptor_keys_, keys, stored.data() + kUsableSize, false) &&
      EVP_DecryptUpdate(decryptor_, out.data() + start, &length, stored.data() + start,
                        static_cast<int>(kUsableSize - start)) == 1 &&
      EVP_DecryptFinal_ex(decryptor_, out.data() + start + length, &final_length) == 1 &&
      static_cast<std::size_t>(length + final_length) == kUsableSize - start;
  if (!decrypted) {
    std::memset(out.data(), 0, out.size());
    return false;
  }
  if (pgno == 1) std::memcpy(out.data(), kSqliteHeader, kSaltSize);
  return true;
}

}  // namespace sqlite::cipher

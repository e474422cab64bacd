// The page format: key derivation, page encryption and checked decryption with OpenSSL 3.
//
// Invariants: decrypt() compares the HMAC before it decrypts and in constant time; a failed check
// leaves `out` zeroed, so no unauthenticated byte reaches SQLite. The cipher is fetched once per
// process; a context or MAC state is keyed only when the PageKeys it serves change (by id, never
// by address, which a freed and re-derived PageKeys may reuse), and every page still gets its own
// IV and a full HMAC.
#include "cipher/page_cipher.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstring>

namespace sqlite::cipher {

namespace {

constexpr char kSqliteHeader[] = "SQLite format 3";  // with its terminating zero: 16 bytes
static_assert(sizeof(kSqliteHeader) == kSaltSize);
constexpr std::size_t kKeySize = 32;

// Fetched once: passing EVP_aes_256_cbc() to every init would fetch it anew each time.
EVP_CIPHER* aes_256_cbc() {
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  return cipher;
}

// The SHA-512 block functions: their context is a plain struct, so the keyed HMAC states are
// copied per page without the allocation (and cleansing free) that copying an EVP digest context
// costs. They are deprecated in favour of EVP, which has no allocation-free copy.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void sha512_start(SHA512_CTX& context) {
  SHA512_Init(&context);
}
bool sha512_add(SHA512_CTX& context, const std::uint8_t* bytes, std::size_t size) {
  return SHA512_Update(&context, bytes, size) == 1;
}
bool sha512_finish(SHA512_CTX& context, std::uint8_t* digest) {
  return SHA512_Final(digest, &context) == 1;
}
#pragma GCC diagnostic pop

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

PageCrypto::PageCrypto() : encryptor_(EVP_CIPHER_CTX_new()), decryptor_(EVP_CIPHER_CTX_new()) {}

PageCrypto::~PageCrypto() {
  // Freeing a context cleanses the key schedule it holds.
  EVP_CIPHER_CTX_free(encryptor_);
  EVP_CIPHER_CTX_free(decryptor_);
  OPENSSL_cleanse(&mac_inner_, sizeof(mac_inner_));
  OPENSSL_cleanse(&mac_outer_, sizeof(mac_outer_));
  OPENSSL_cleanse(&mac_work_, sizeof(mac_work_));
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

void PageCrypto::key_mac(const PageKeys& keys) {
  if (mac_keys_ == keys.id && keys.id != 0) return;
  // HMAC: the key, shorter than SHA-512's block, zero-padded and XORed with ipad and opad.
  std::uint8_t pad[SHA512_CBLOCK];
  std::memset(pad, 0x36, sizeof(pad));
  for (std::size_t i = 0; i < keys.hmac_key.size(); ++i) pad[i] ^= keys.hmac_key.data()[i];
  sha512_start(mac_inner_);
  sha512_add(mac_inner_, pad, sizeof(pad));
  for (std::uint8_t& byte : pad) byte ^= 0x36 ^ 0x5c;
  sha512_start(mac_outer_);
  sha512_add(mac_outer_, pad, sizeof(pad));
  OPENSSL_cleanse(pad, sizeof(pad));
  mac_keys_ = keys.id;
}

bool PageCrypto::page_hmac(const PageKeys& keys, std::uint32_t pgno,
                           std::span<const std::uint8_t> region, std::uint8_t* mac) {
  static_assert(kKeySize <= SHA512_CBLOCK && kHmacSize == SHA512_DIGEST_LENGTH);
  if (keys.hmac_key.size() != kKeySize) return false;
  key_mac(keys);
  std::uint8_t pgno_le[4] = {static_cast<std::uint8_t>(pgno), static_cast<std::uint8_t>(pgno >> 8),
                             static_cast<std::uint8_t>(pgno >> 16),
                             static_cast<std::uint8_t>(pgno >> 24)};
  std::uint8_t inner[SHA512_DIGEST_LENGTH];
  mac_work_ = mac_inner_;
  bool done = sha512_add(mac_work_, region.data(), region.size()) &&
              sha512_add(mac_work_, pgno_le, sizeof(pgno_le)) && sha512_finish(mac_work_, inner);
  mac_work_ = mac_outer_;
  done = done && sha512_add(mac_work_, inner, sizeof(inner)) && sha512_finish(mac_work_, mac);
  OPENSSL_cleanse(inner, sizeof(inner));
  return done;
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

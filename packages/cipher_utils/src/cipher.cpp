// ChaCha20-Poly1305 on OpenSSL's EVP interface.
//
// The streaming decryptor drives OpenSSL's AEAD incrementally: the AEAD feeds Poly1305 with the
// ciphertext and keeps the 16-byte block carry itself, so the decryptor only has to hold back the
// last 16 bytes received (the would-be tag) until the stream ends, and hand them to the AEAD as the
// expected tag in finish(), where OpenSSL compares in constant time.
#include "cipher_utils/cipher.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <optional>

#include "common/base64.h"
#include "common/secret.h"

namespace cipher_utils {
namespace {

using common::Bytes;
using common::ByteView;
using common::Error;
using common::Result;
using common::Status;

constexpr const char* kGenericError = "Error";
constexpr std::size_t kKeySize = 32;
// The 32-bit block counter starts at 1 for the payload; block 0 keys Poly1305.
constexpr std::uint64_t kMaxCiphertext = ((std::uint64_t{1} << 32) - 1) * 64;

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

int as_int(std::size_t size) {
  return static_cast<int>(size);
}

// An AEAD context for key and nonce, with the associated data already fed; nullptr on failure.
CipherContext make_context(ByteView key, ByteView nonce, ByteView aad, bool encrypting) {
  if (key.size() != kKeySize || nonce.size() != kNonceSize) return nullptr;
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return nullptr;
  auto init = encrypting ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  auto update = encrypting ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  if (init(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data()) != 1) {
    return nullptr;
  }
  int ignored = 0;
  if (!aad.empty() && update(ctx.get(), nullptr, &ignored, aad.data(), as_int(aad.size())) != 1) {
    return nullptr;
  }
  return ctx;
}

}  // namespace

Result<common::SecretBytes> key() {
  common::SecretText text = common::secret::key_text();
  NEMLO_TRY_ASSIGN(Bytes decoded, common::base64::decode(text.view()));
  common::SecretBytes bytes(std::move(decoded));
  if (bytes.size() != kKeySize) {
    return Error(fmt::format("payload key decodes to {} bytes, expected 32", bytes.size()));
  }
  return bytes;
}

Result<Bytes> seal(ByteView key_bytes, ByteView nonce, ByteView aad, ByteView plaintext) {
  if (plaintext.size() > kMaxCiphertext) return Error(kGenericError);
  CipherContext ctx = make_context(key_bytes, nonce, aad, true);
  if (!ctx) return Error(kGenericError);
  Bytes out(plaintext.size() + kTagSize);
  int written = 0;
  int final_written = 0;
  if (EVP_EncryptUpdate(ctx.get(), out.data(), &written, plaintext.data(),
                        as_int(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &final_written) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, as_int(kTagSize),
                          out.data() + plaintext.size()) != 1) {
    return Error(kGenericError);
  }
  return out;
}

Result<Bytes> open(ByteView key_bytes, ByteView nonce, ByteView aad, ByteView sealed) {
  if (sealed.size() < kTagSize || sealed.size() - kTagSize > kMaxCiphertext) {
    return Error(kGenericError);
  }
  CipherContext ctx = make_context(key_bytes, nonce, aad, false);
  if (!ctx) return Error(kGenericError);
  const std::size_t size = sealed.size() - kTagSize;
  std::array<std::uint8_t, kTagSize> tag{};
  std::copy(sealed.end() - kTagSize, sealed.end(), tag.begin());
  Bytes plaintext(size);
  int written = 0;
  int final_written = 0;
  bool ok =
      EVP_DecryptUpdate(ctx.get(), plaintext.data(), &written, sealed.data(), as_int(size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, as_int(kTagSize), tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + written, &final_written) == 1;
  if (!ok) {
    common::wipe(plaintext);
    return Error(kGenericError);
  }
  return plaintext;
}

Result<Bytes> encrypt(ByteView plaintext) {
  NEMLO_TRY_ASSIGN(common::SecretBytes k, key());
  std::array<std::uint8_t, kNonceSize> nonce{};
  if (RAND_bytes(nonce.data(), as_int(nonce.size())) != 1) return Error(kGenericError);
  NEMLO_TRY_ASSIGN(Bytes sealed, seal(k.view(), nonce, {}, plaintext));
  Bytes out(nonce.begin(), nonce.end());
  out.insert(out.end(), sealed.begin(), sealed.end());
  return out;
}

Result<Bytes> decrypt(ByteView payload) {
  NEMLO_TRY_ASSIGN(common::SecretBytes k, key());
  if (payload.size() < kNonceSize) return Error(kGenericError);
  return open(k.view(), payload.first(kNonceSize), {}, payload.subspan(kNonceSize));
}

// Stream state. `held` is the input not yet decrypted: before the start every byte received (at
// most 27), afterwards exactly the last 16 bytes received. Each step decrypts straight from the
// held bytes and the chunk into `plain`, which grows to the largest step and is then reused.
struct Decryptor::State {
  std::optional<common::SecretBytes> given_key;  // none: the built-in key
  std::array<std::uint8_t, kOverhead> held{};
  std::size_t held_size = 0;
  CipherContext ctx;  // null until the stream has started
  std::uint64_t ciphertext_length = 0;
  std::unique_ptr<std::uint8_t[]> plain;  // the plaintext of one step
  std::size_t plain_capacity = 0;

  // Takes what the nonce and the first would-be tag still lack from the front of `chunk`; keys
  // the cipher once both are there.
  Status start(ByteView& chunk);
  // Decrypts the held bytes and all of `chunk` but its last 16 bytes, which become the held ones.
  Result<ByteView> decrypt_step(ByteView chunk);
  std::uint8_t* plain_for(std::size_t size);
};

Decryptor::Decryptor() : state_(std::make_unique<State>()) {}
Decryptor::Decryptor(common::SecretBytes given) : Decryptor() {
  state_->given_key.emplace(std::move(given));
}
Decryptor::Decryptor(Decryptor&&) noexcept = default;
Decryptor& Decryptor::operator=(Decryptor&&) noexcept = default;
Decryptor::~Decryptor() = default;

Status Decryptor::State::start(ByteView& chunk) {
  const std::size_t taken = std::min(kOverhead - held_size, chunk.size());
  std::copy_n(chunk.begin(), taken, held.begin() + static_cast<long>(held_size));
  held_size += taken;
  chunk = chunk.subspan(taken);
  if (held_size < kOverhead) return common::ok();
  std::optional<common::SecretBytes> builtin;
  if (!given_key) {
    NEMLO_TRY_ASSIGN(common::SecretBytes k, key());
    builtin.emplace(std::move(k));
  }
  const common::SecretBytes& k = given_key ? *given_key : *builtin;
  ctx = make_context(k.view(), ByteView(held).first(kNonceSize), {}, false);
  given_key.reset();
  if (!ctx) return Error("cannot set up the payload cipher");
  std::copy(held.begin() + kNonceSize, held.end(), held.begin());
  held_size = kTagSize;
  return common::ok();
}

std::uint8_t* Decryptor::State::plain_for(std::size_t size) {
  if (size > plain_capacity) {
    if (plain) common::wipe(plain.get(), plain_capacity);
    plain.reset(new std::uint8_t[size]);
    plain_capacity = size;
  }
  return plain.get();
}

Result<ByteView> Decryptor::State::decrypt_step(ByteView chunk) {
  // The step's ciphertext is as long as the chunk: 16 held bytes in front, 16 new ones held back.
  const std::size_t step = chunk.size();
  if (ciphertext_length + step > kMaxCiphertext) {
    return Error("encrypted payload is longer than the cipher allows");
  }
  ciphertext_length += step;
  std::uint8_t* out = plain_for(step);
  const std::size_t from_held = std::min(step, held_size);
  const std::size_t from_chunk = step - from_held;
  int written = 0;
  int more = 0;
  if (EVP_DecryptUpdate(ctx.get(), out, &written, held.data(), as_int(from_held)) != 1 ||
      (from_chunk > 0 &&
       EVP_DecryptUpdate(ctx.get(), out + written, &more, chunk.data(), as_int(from_chunk)) != 1)) {
    return Error("payload cipher failed");
  }
  // The new held bytes: what is left of the old ones, then the chunk's unread tail.
  std::copy(held.begin() + static_cast<long>(from_held),
            held.begin() + static_cast<long>(held_size), held.begin());
  std::copy(chunk.begin() + static_cast<long>(from_chunk), chunk.end(),
            held.begin() + static_cast<long>(held_size - from_held));
  return ByteView(out, static_cast<std::size_t>(written + more));
}

Status Decryptor::update(ByteView chunk, const UnauthenticatedSink& sink) {
  State& s = *state_;
  if (!s.ctx) NEMLO_TRY(s.start(chunk));
  if (!s.ctx || chunk.empty()) return common::ok();
  NEMLO_TRY_ASSIGN(ByteView plain, s.decrypt_step(chunk));
  return sink(plain);
}

Status Decryptor::finish() && {
  std::unique_ptr<State> spent = std::move(state_);
  if (!spent) return Error("encrypted payload is truncated");
  if (spent->plain) common::wipe(spent->plain.get(), spent->plain_capacity);
  if (!spent->ctx) return Error("encrypted payload is truncated");
  int written = 0;
  std::array<std::uint8_t, 16> no_output{};
  bool authentic = EVP_CIPHER_CTX_ctrl(spent->ctx.get(), EVP_CTRL_AEAD_SET_TAG, as_int(kTagSize),
                                       spent->held.data()) == 1 &&
                   EVP_DecryptFinal_ex(spent->ctx.get(), no_output.data(), &written) == 1;
  spent->ctx.reset();  // EVP_CIPHER_CTX_free cleanses the key schedule
  if (!authentic) return Error("encrypted payload failed authentication");
  return common::ok();
}

}  // namespace cipher_utils

// ChaCha20-Poly1305 on OpenSSL's EVP interface.
//
// The streaming decryptor drives OpenSSL's AEAD incrementally: the AEAD feeds Poly1305 with the
// ciphertext and keeps the block carry itself, so the decryptor only has to hold back the last 16
// bytes (the would-be tag) until the stream ends, and hand the tag to the AEAD in finish().
#include "cipher_utils/cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <fmt/format.h>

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
// The 32-bit block counter starts at 1 for the payload, block 0 keys Poly1305.
constexpr std::uint64_t kMaxCiphertext = (std::uint64_t{1} << 32) * 64 - 64;

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Sets up an AEAD context for key and nonce; nullptr on failure.
CipherContext make_context(const common::SecretBytes& key, const std::uint8_t* nonce,
                           bool encrypting) {
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return nullptr;
  int ok = encrypting
               ? EVP_EncryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nonce)
               : EVP_DecryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nonce);
  return ok == 1 ? std::move(ctx) : nullptr;
}

int as_int(std::size_t size) { return static_cast<int>(size); }

}  // namespace

Result<common::SecretBytes> key() {
  common::SecretText text = common::secret::key_text();
  NEMLO_TRY_ASSIGN(Bytes decoded, common::base64::decode(text.view()));
  common::SecretBytes bytes(std::move(decoded));
  if (bytes.size() != 32) {
    return Error(fmt::format("payload key decodes to {} bytes, expected 32", bytes.size()));
  }
  return bytes;
}

Result<Bytes> encrypt(ByteView plaintext) {
  NEMLO_TRY_ASSIGN(common::SecretBytes k, key());
  if (plaintext.size() > kMaxCiphertext) return Error(kGenericError);
  Bytes out(kNonceSize + plaintext.size() + kTagSize);
  if (RAND_bytes(out.data(), as_int(kNonceSize)) != 1) return Error(kGenericError);
  CipherContext ctx = make_context(k, out.data(), true);
  if (!ctx) return Error(kGenericError);
  int written = 0;
  int final_written = 0;
  if (EVP_EncryptUpdate(ctx.get(), out.data() + kNonceSize, &written, plaintext.data(),
                        as_int(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + written, &final_written) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, as_int(kTagSize),
                          out.data() + kNonceSize + plaintext.size()) != 1) {
    return Error(kGenericError);
  }
  return out;
}

Result<Bytes> decrypt(ByteView payload) {
  NEMLO_TRY_ASSIGN(common::SecretBytes k, key());
  if (payload.size() < kOverhead) return Error(kGenericError);
  const std::size_t ciphertext_size = payload.size() - kOverhead;
  if (ciphertext_size > kMaxCiphertext) return Error(kGenericError);
  CipherContext ctx = make_context(k, payload.data(), false);
  if (!ctx) return Error(kGenericError);
  Bytes plaintext(ciphertext_size);
  std::array<std::uint8_t, kTagSize> tag{};
  std::copy(payload.end() - kTagSize, payload.end(), tag.begin());
  int written = 0;
  int final_written = 0;
  bool ok = EVP_DecryptUpdate(ctx.get(), plaintext.data(), &written, payload.data() + kNonceSize,
                              as_int(ciphertext_size)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, as_int(kTagSize), tag.data()) ==
                1 &&
            EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + written, &final_written) == 1;
  if (!ok) {
    common::wipe(plaintext);
    return Error(kGenericError);
  }
  return plaintext;
}

// Stream state. `held` is the not-yet-decrypted input: before the start every byte received,
// afterwards the last 16 bytes received.
struct Decryptor::State {
  Bytes held;
  CipherContext ctx;  // null until the stream has started
  std::uint64_t ciphertext_length = 0;
  Bytes scratch;  // input and output buffer of one step
};

Decryptor::Decryptor() : state_(std::make_unique<State>()) {}
Decryptor::Decryptor(Decryptor&&) noexcept = default;
Decryptor& Decryptor::operator=(Decryptor&&) noexcept = default;
Decryptor::~Decryptor() = default;

Status Decryptor::update(ByteView chunk, const UnauthenticatedSink& sink) {
  State& s = *state_;
  // Step 1: before the start, gather the nonce and the first would-be tag.
  if (!s.ctx) {
    s.held.insert(s.held.end(), chunk.begin(), chunk.end());
    if (s.held.size() < kOverhead) return common::ok();
    NEMLO_TRY_ASSIGN(common::SecretBytes k, key());
    s.ctx = make_context(k, s.held.data(), false);
    if (!s.ctx) return Error("cannot set up the payload cipher");
    s.held.erase(s.held.begin(), s.held.begin() + kNonceSize);
    chunk = {};
  }
  // Step 2: everything but the last 16 bytes of held + chunk is ciphertext for this step.
  const std::size_t available = s.held.size() + chunk.size();
  if (available <= kTagSize) {
    s.held.insert(s.held.end(), chunk.begin(), chunk.end());
    return common::ok();
  }
  const std::size_t step = available - kTagSize;
  s.ciphertext_length += step;
  if (s.ciphertext_length > kMaxCiphertext) return Error("encrypted payload is too long");

  s.scratch.resize(step);
  const std::size_t from_held = std::min(step, s.held.size());
  std::copy_n(s.held.begin(), from_held, s.scratch.begin());
  std::copy_n(chunk.begin(), step - from_held, s.scratch.begin() + static_cast<long>(from_held));
  // The new held bytes: the rest of held, then the rest of chunk, always 16 in all.
  Bytes next_held(s.held.begin() + static_cast<long>(from_held), s.held.end());
  next_held.insert(next_held.end(), chunk.begin() + static_cast<long>(step - from_held),
                   chunk.end());
  s.held = std::move(next_held);

  // Step 3: decrypt in place and hand the plaintext on.
  int written = 0;
  if (EVP_DecryptUpdate(s.ctx.get(), s.scratch.data(), &written, s.scratch.data(),
                        as_int(step)) != 1) {
    return Error("payload cipher failed");
  }
  return sink(ByteView(s.scratch.data(), static_cast<std::size_t>(written)));
}

Status Decryptor::finish() && {
  std::unique_ptr<State> spent = std::move(state_);
  struct Wipe {
    State& s;
    ~Wipe() {
      common::wipe(s.scratch);
      s.ctx.reset();
    }
  } wipe_on_exit{*spent};
  if (!spent->ctx) return Error("encrypted payload is truncated");
  int written = 0;
  std::array<std::uint8_t, 16> unused{};
  if (EVP_CIPHER_CTX_ctrl(spent->ctx.get(), EVP_CTRL_AEAD_SET_TAG, as_int(kTagSize),
                          spent->held.data()) != 1 ||
      EVP_DecryptFinal_ex(spent->ctx.get(), unused.data(), &written) != 1) {
    return Error("encrypted payload failed authentication");
  }
  return common::ok();
}

}  // namespace cipher_utils

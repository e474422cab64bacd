// The payload cipher: ChaCha20-Poly1305 (RFC 8439) under the program's one built-in key.
//
// Framing of every payload: 12-byte random nonce, ciphertext, 16-byte tag; no associated data.
// encrypt() and decrypt() work on whole payloads in memory. Decryptor decrypts a payload of any
// size chunk by chunk with bounded memory.
//
// All functions are free of shared state and may run on any thread; the key is rebuilt per call
// (per stream for the Decryptor) and wiped after use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "common/bytes.h"
#include "common/error.h"

namespace cipher_utils {

inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kOverhead = kNonceSize + kTagSize;

// The 32-byte key, decoded from the built-in key text.
common::Result<common::SecretBytes> key();

// The keyed AEAD beneath the payload functions, for test vectors and tools that hold another key:
// seal() returns ciphertext followed by the tag, open() verifies and decrypts such a text.
common::Result<common::Bytes> seal(common::ByteView key, common::ByteView nonce,
                                   common::ByteView aad, common::ByteView plaintext);
common::Result<common::Bytes> open(common::ByteView key, common::ByteView nonce,
                                   common::ByteView aad, common::ByteView sealed);

// Frames and encrypts a whole plaintext under a fresh nonce.
common::Result<common::Bytes> encrypt(common::ByteView plaintext);
// Verifies and decrypts a whole framed payload; returns nothing of it unless the tag verifies.
// Every failure is the error "Error".
common::Result<common::Bytes> decrypt(common::ByteView payload);

// Receives decrypted bytes that are NOT YET AUTHENTICATED. A sink may pass them on to a temporary
// place (a decompressor, a scratch file) but nothing may treat them as genuine until
// Decryptor::finish() has succeeded; after a failed finish everything the sink got is to be
// discarded.
using UnauthenticatedSink = std::function<common::Status(common::ByteView plaintext)>;

// One streamed decryption, owned and driven by one caller.
//
// Between calls it holds at most 27 bytes before the stream starts and exactly the last 16 bytes
// received (the tag, if the stream ends there) afterwards.
class Decryptor {
 public:
  // Decrypts under the built-in key, which is fetched when the stream starts.
  Decryptor();
  // Decrypts under the given 32-byte key (tests and tools).
  explicit Decryptor(common::SecretBytes key);
  Decryptor(Decryptor&&) noexcept;
  Decryptor& operator=(Decryptor&&) noexcept;
  ~Decryptor();

  // Feeds the next chunk (any length, empty allowed). Decrypted bytes go to `sink` at once, in one
  // call per update at most; a sink error is returned unchanged.
  common::Status update(common::ByteView chunk, const UnauthenticatedSink& sink);

  // Ends the stream: succeeds only when the payload was complete and its tag verifies. Fails with
  // "encrypted payload is truncated" or "encrypted payload failed authentication". The decryptor
  // is spent afterwards, whatever the result.
  [[nodiscard]] common::Status finish() &&;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace cipher_utils

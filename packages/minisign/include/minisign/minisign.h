// Ed25519 signatures in the minisign format: the public key ("Ed", an 8-byte key id and the 32-byte
// key, in base64) and the four-line signature file (untrusted comment, the signature of the file or
// of its BLAKE2b-512 hash, the trusted comment and the global signature over signature and trusted
// comment). Signing is here too, for the development feed and its tool: the program, the
// development backend and the signing tool share this one library.
//
// Pure functions over bytes; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads a public key given as its base64 line, as the two-line key file, or as the base64 of that
// file (the form a build setting carries).
common::Result<PublicKey> parse_public_key(std::string_view text);

// Verifies `signature_file` over `data` with `key`; returns the trusted comment. Fails on any
// malformed line, another key id, or a signature that does not verify.
common::Result<std::string> verify(const PublicKey& key, std::string_view data,
                                   std::string_view signature_file);

struct SecretKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> seed{};  // the Ed25519 private key
};

// A new random key pair.
common::Result<SecretKey> generate();
// The public half, and its key file text (two lines).
common::Result<PublicKey> public_of(const SecretKey& secret);
std::string public_key_file(const PublicKey& key);
// The secret key file of our tools: "nemlo development update key" then the key id and seed in hex.
std::string secret_key_file(const SecretKey& secret);
common::Result<SecretKey> parse_secret_key_file(std::string_view text);

// The signature file of `data` (prehashed form) with the given trusted comment.
common::Result<std::string> sign(const SecretKey& secret, std::string_view data,
                                 std::string_view trusted_comment);

}  // namespace minisign

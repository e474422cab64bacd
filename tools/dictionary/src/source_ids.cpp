// Name-based UUIDs (RFC 4122 version 5: SHA-1 of a namespace and a name).
#include "source_ids.h"

#include <openssl/evp.h>

#include <algorithm>
#include <string>

namespace nemlo::dictionary {
namespace {

// A fixed random namespace for dictionary data converted by this pipeline.
constexpr common::Uuid kNamespace{{0x6b, 0x1e, 0x52, 0x0c, 0x93, 0x4d, 0x4f, 0x1a, 0xa8, 0x27, 0x3e,
                                   0xd0, 0x55, 0x91, 0xc4, 0x7f}};

}  // namespace

common::Uuid name_uuid(std::string_view name) {
  std::string input(kNamespace.bytes.begin(), kNamespace.bytes.end());
  input.append(name);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // SHA-1 over memory cannot fail short of memory exhaustion.
  EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr);
  common::Uuid id;
  std::copy_n(digest, id.bytes.size(), id.bytes.begin());
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x50);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id;
}

}  // namespace nemlo::dictionary

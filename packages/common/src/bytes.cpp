// Wiping secrets: OPENSSL_cleanse is the portable form of explicit_bzero.
#include "common/bytes.h"

#include <openssl/crypto.h>

namespace common {

void wipe(void* data, std::size_t size) {
  if (size != 0) OPENSSL_cleanse(data, size);
}

}  // namespace common

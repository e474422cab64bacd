// The database passphrase / payload key, assembled from what the program carries.
//
// The text exists only inside the returned SecretText and is wiped with it; nothing caches it.
// Callers never log or show it.
#pragma once

#include "common/bytes.h"

namespace common::secret {

// The 44-character padded base64 key text of this build.
SecretText key_text();

}  // namespace common::secret

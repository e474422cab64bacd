// Base64 of RFC 4648: the standard alphabet with padding, and the URL-safe alphabet without.
// Decoding is strict: wrong characters, wrong padding, non-zero trailing bits and blanks are
// errors.
#pragma once

#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/error.h"

namespace common::base64 {

std::string encode(ByteView bytes);
std::string encode_url(ByteView bytes);
Result<Bytes> decode(std::string_view text);
Result<Bytes> decode_url(std::string_view text);

}  // namespace common::base64

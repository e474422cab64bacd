// The decoder of every response record: decode<T>(body) reads one whole JSON text into T.
//
// Each record header declares its specialisation. Decoding reads the bytes in one pass, skips keys
// the record does not define, fails on a missing or repeated required key, and accepts only white
// space after the value. Pure functions; safe on any thread.
#pragma once

#include <string_view>

#include "common/error.h"

namespace darurored::api::types {

template <class T>
common::Result<T> decode(std::string_view json);

}  // namespace darurored::api::types

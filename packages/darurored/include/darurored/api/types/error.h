// The error of the API records' validating conversions, and the conversion of enums from text.
//
// Pure values and functions; safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace darurored::api::types::error {

// The detail of a failed conversion; its text form is the message alone.
struct ConversionError {
  std::string message;  // "invalid value" or "longer than 128 characters"
};

inline constexpr std::string_view kInvalidValue = "invalid value";
inline constexpr std::string_view kLongerThan128 = "longer than 128 characters";

// A chained error holding a ConversionError with this message.
common::Error conversion_error(std::string_view message);

}  // namespace darurored::api::types::error

namespace darurored::api::types {

// The enum value whose text is exactly `text` (case-sensitive), or ConversionError "invalid value".
// Specialised for the enums that the program builds from text.
template <class E>
common::Result<E> try_from(std::string_view text);

}  // namespace darurored::api::types

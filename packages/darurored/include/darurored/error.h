// The backend's error answer (KestoError) and the test that tells passing failures from lasting
// ones.
//
// KestoError is a plain value; kesto_error() wraps it into the chained common::Error that every
// call returns, where find<KestoError>() finds it again. Everything here is safe on any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/error.h"

namespace darurored::error {

// An answer whose status the endpoint does not accept.
struct Error {
  nlohmann::json response;  // the body as JSON, or the JSON string "invalid json"
  std::uint16_t status = 0;

  // "request failed with status {code} {reason} {response as compact JSON}".
  std::string to_string() const;
  // "KestoError { response: ..., status: ... }".
  std::string debug_string() const;
};

// The standard reason phrase of a status, or "<unknown status code>".
std::string_view reason_phrase(std::uint16_t status);

// A chained error whose root is the KestoError (message = its text form).
common::Error kesto_error(Error error);

// True when the failure is likely to pass by itself: the first link, from the outside in, that is
// an HTTP-client error of any kind but error status, or a KestoError of 429, 502, 503 or 504.
bool is_transient(const common::Error& error);

}  // namespace darurored::error

namespace darurored {
using KestoError = error::Error;
}  // namespace darurored

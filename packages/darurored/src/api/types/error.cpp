// Conversion errors of the API records.
#include "darurored/api/types/error.h"

namespace darurored::api::types::error {

common::Error conversion_error(std::string_view message) {
  return common::Error::with(ConversionError{std::string(message)}, std::string(message));
}

}  // namespace darurored::api::types::error

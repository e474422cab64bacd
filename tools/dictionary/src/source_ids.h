// Stable identifiers for converted dictionary data: name-based (version 5) UUIDs, so that
// converting the same source twice gives the same entry, sense and gloss ids.
#pragma once

#include <string_view>

#include "common/uuid.h"

namespace nemlo::dictionary {

// The version 5 UUID of `name` in this pipeline's namespace.
common::Uuid name_uuid(std::string_view name);

}  // namespace nemlo::dictionary

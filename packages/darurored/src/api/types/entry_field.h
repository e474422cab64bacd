// Reading the `entry` member that card and feedback-report records carry: its JSON text is handed
// whole to the dictionary entry reader, and a failure there fails the enclosing record.
#pragma once

#include "darurored/api/types/dictionary.h"
#include "json/read.h"

namespace darurored::api::types {

common::Status read_into(json::Reader& reader, DictionaryEntry& out);

}  // namespace darurored::api::types

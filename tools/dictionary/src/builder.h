// Building a dictionary.db from wire entries: the schema script, every entry stored through the
// entry storage of the core library, and each language's checkpoint at its newest entry.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/error.h"
#include "darurored/api/types/dictionary.h"

namespace nemlo::dictionary {

struct BuildCounts {
  std::size_t total = 0;
  std::size_t english = 0;
  std::size_t japanese = 0;
};

// Replaces the file at `path` with a dictionary.db (schema version 3, encrypted with the built-in
// key) holding `entries`. Blobs are compressed on every core; entries are written in batches of
// one transaction each, the next batch compressed while one is written.
common::Result<BuildCounts> build_dictionary_db(
    const std::string& path,
    const std::vector<darurored::api::types::ModifiedDictionaryEntry>& entries);

}  // namespace nemlo::dictionary

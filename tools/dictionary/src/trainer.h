// Training the zstd dictionary for entry blobs on converted entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"
#include "darurored/api/types/dictionary.h"

namespace nemlo::dictionary {

struct TrainingSettings {
  std::size_t dictionary_size = 114'688;
  std::uint32_t dictionary_id = 0x38EAAFE1;
  int compression_level = 19;
  std::size_t max_samples = 60'000;  // spread evenly over the entries
};

// A dictionary in zstd's standard format with the given size and id, trained on the compact JSON
// of a sample of `entries`. Deterministic for the same entries and settings.
common::Result<common::Bytes> train_dictionary(
    const std::vector<darurored::api::types::ModifiedDictionaryEntry>& entries,
    const TrainingSettings& settings);

}  // namespace nemlo::dictionary

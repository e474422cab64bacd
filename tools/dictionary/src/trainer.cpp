// Dictionary training with zstd's cover trainer. The trainer fills its content from the samples;
// the header (magic number, id) and entropy tables are zstd's own, finalised for the target level.
#include "trainer.h"

// The cover trainer and its parameters belong to zstd's advanced dictionary interface.
#define ZDICT_STATIC_LINKING_ONLY
#include <zdict.h>

#include <algorithm>
#include <string>

namespace nemlo::dictionary {

common::Result<common::Bytes> train_dictionary(
    const std::vector<darurored::api::types::ModifiedDictionaryEntry>& entries,
    const TrainingSettings& settings) {
  if (entries.empty()) return common::Error("no entries to train on");
  std::size_t step = std::max<std::size_t>(1, entries.size() / settings.max_samples);
  std::string samples;
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < entries.size(); i += step) {
    std::size_t before = samples.size();
    darurored::api::types::append_modified_dictionary_entry(samples, entries[i]);
    sizes.push_back(samples.size() - before);
  }

  common::Bytes dictionary(settings.dictionary_size);
  ZDICT_cover_params_t params{};
  params.k = 1024;
  params.d = 8;
  params.steps = 0;
  params.nbThreads = 1;  // the result must not depend on scheduling
  params.zParams.compressionLevel = settings.compression_level;
  params.zParams.dictID = settings.dictionary_id;
  params.zParams.notificationLevel = 0;
  std::size_t size =
      ZDICT_trainFromBuffer_cover(dictionary.data(), dictionary.size(), samples.data(),
                                  sizes.data(), static_cast<unsigned>(sizes.size()), params);
  if (ZDICT_isError(size)) {
    return common::Error(std::string("training the dictionary: ") + ZDICT_getErrorName(size));
  }
  if (size != settings.dictionary_size) {
    return common::Error("training gave " + std::to_string(size) + " bytes, not " +
                         std::to_string(settings.dictionary_size));
  }
  return dictionary;
}

}  // namespace nemlo::dictionary

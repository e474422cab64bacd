// Both Debian sources, read into one list of wire entries.
#include "sources.h"

#include "edict.h"
#include "wordnet.h"

namespace nemlo::dictionary {

common::Result<std::vector<darurored::api::types::ModifiedDictionaryEntry>> read_sources(
    const SourcePaths& paths) {
  auto english = read_wordnet(paths.wordnet);
  if (!english) return std::move(english).error().context("reading wordnet " + paths.wordnet);
  auto japanese = read_edict(paths.edict);
  if (!japanese) return std::move(japanese).error().context("reading edict " + paths.edict);
  std::vector<darurored::api::types::ModifiedDictionaryEntry> entries = std::move(*english);
  entries.reserve(entries.size() + japanese->size());
  for (auto& entry : *japanese) entries.push_back(std::move(entry));
  return entries;
}

}  // namespace nemlo::dictionary

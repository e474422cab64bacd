// The Debian dictionaries converted together: every wire entry of edict and wordnet-base, with
// the counts of what was read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/error.h"
#include "darurored/api/types/dictionary.h"
#include "edict.h"

namespace nemlo::dictionary {

struct SourcePaths {
  std::string edict = "/usr/share/edict/edict";
  std::string wordnet = "/usr/share/wordnet";
  std::string words = "/usr/share/dict/american-english-large";
  std::string ipadic = "/usr/share/chasen/ipadic";
};

struct SourceCounts {
  EdictCounts edict;
  std::size_t english = 0;
  std::size_t japanese = 0;
  std::size_t inflections = 0;   // inflection records of all entries
  std::size_t translations = 0;  // Japanese glosses given to English senses
};

struct SourceData {
  std::vector<darurored::api::types::ModifiedDictionaryEntry> entries;
  SourceCounts counts;
};

// The English entries of wordnet followed by the Japanese entries of edict.
common::Result<SourceData> read_sources(const SourcePaths& paths);

// One line naming the counts, for the tool's output.
std::string describe(const SourceCounts& counts);

}  // namespace nemlo::dictionary

// The Debian dictionaries converted together: every wire entry of edict and wordnet-base.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "darurored/api/types/dictionary.h"

namespace nemlo::dictionary {

struct SourcePaths {
  std::string edict = "/usr/share/edict/edict";
  std::string wordnet = "/usr/share/wordnet";
};

// The English entries of wordnet followed by the Japanese entries of edict.
common::Result<std::vector<darurored::api::types::ModifiedDictionaryEntry>> read_sources(
    const SourcePaths& paths);

}  // namespace nemlo::dictionary

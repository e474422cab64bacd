// Reading Debian's wordnet-base (the English lexical database in /usr/share/wordnet) into wire
// entries of language "eng": one entry per lemma, its senses (synsets) from every part of speech in
// the database's order, irregular forms from the exception lists as inflections, and a frequency
// rank from the sense-tagged corpus counts.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "darurored/api/types/dictionary.h"

namespace nemlo::dictionary {

// Every lemma of the database in `directory` (index.*, data.*, *.exc).
common::Result<std::vector<darurored::api::types::ModifiedDictionaryEntry>> read_wordnet(
    const std::string& directory);

}  // namespace nemlo::dictionary

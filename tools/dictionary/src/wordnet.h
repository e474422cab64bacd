// Reading Debian's wordnet-base (the English lexical database in /usr/share/wordnet) into wire
// entries of language "eng": one entry per lemma, its senses (synsets) from every part of speech in
// the database's order, regular and irregular inflected forms with their form names, and a
// frequency rank from the sense-tagged corpus counts.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "darurored/api/types/dictionary.h"
#include "english_forms.h"
#include "sense_match.h"

namespace nemlo::dictionary {

// Every lemma of the database in `directory` (index.*, data.*, *.exc); regular inflected forms
// are kept when `words` holds them. With `neighbourhoods`, each sense's neighbourhood is added to
// it, for telling senses apart.
common::Result<std::vector<darurored::api::types::ModifiedDictionaryEntry>> read_wordnet(
    const std::string& directory, const WordList& words,
    SenseNeighbourhoods* neighbourhoods = nullptr);

}  // namespace nemlo::dictionary

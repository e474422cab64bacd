// Telling which English sense a Japanese gloss translates: the gloss's parenthesised notes and the
// other glosses of its Japanese sense are matched word by word against each English sense's
// definition, examples, synonyms and neighbouring senses; the sense sharing the most words wins.
//
// Plain functions and a value type; any number of calls may run at once.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "darurored/api/types/dictionary.h"

namespace nemlo::dictionary {

// The content words of a text: lower case, a plural "-s" taken off, function words and the words
// of `headword` left out (they occur in every sense of the headword and tell none apart).
using ContentWords = std::unordered_set<std::string>;
ContentWords content_words(std::string_view text, const ContentWords& headword_words = {});

// English sense id -> the words and definitions of the senses just broader and narrower than it
// ("building" above a house, "the lower house of the British parliament" below the assembly).
using SenseNeighbourhoods = std::unordered_map<std::string, std::string>;

// The words an English sense is known by: its definition, examples, synonyms and neighbourhood.
ContentWords sense_words(const darurored::api::types::DictionarySense& sense,
                         std::string_view neighbourhood, const ContentWords& headword_words);

// The evidence a Japanese gloss gives of its meaning: the notes inside the gloss ("dog (Canis
// familiaris)") and the other glosses of its sense ("bitch", "ugly woman" beside "dog").
ContentWords gloss_evidence(
    std::string_view gloss,
    std::span<const darurored::api::types::DictionaryTranslationsValueGlossesItem> sense_glosses,
    const ContentWords& headword_words);

// The index in `candidates` of the sense sharing the most words with `evidence` (the earliest on
// a tie); none when no candidate shares a word.
std::optional<std::size_t> best_sense(const ContentWords& evidence,
                                      std::span<const ContentWords* const> candidates);

}  // namespace nemlo::dictionary

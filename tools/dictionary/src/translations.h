// English-Japanese translations: each English entry takes the Japanese entries whose English
// glosses name it ("to eat" names "eat"), under the sense each one translates, commonest first, as
// Japanese glosses with their readings.
//
// A plain function over the entries it is given.
#pragma once

#include <cstddef>
#include <vector>

#include "darurored/api/types/dictionary.h"
#include "sense_match.h"

namespace nemlo::dictionary {

// The most Japanese translations one English sense keeps.
constexpr std::size_t kTranslationsPerSense = 8;

// Adds "jpn" translations to the senses of `english` from `japanese` (ranked entries): a gloss
// naming an English headword (letter case, a leading "to " and parenthesised notes aside) goes,
// among that entry's senses of the gloss's part of speech (verb for "to ...", adjective or adverb
// after the Japanese part of speech, else noun; all senses when it has none of it), to the one
// whose definition, examples, synonyms and `neighbourhoods` share most words with the gloss's
// notes and the other glosses of its Japanese sense. The only candidate sense takes every gloss;
// a gloss that is the word alone goes to the first. A gloss that matches none goes to the first
// too, after the glosses told to it. Each group runs commonest first; spellings of one word
// (same reading, same glosses) are listed once. Returns how many translations were added.
std::size_t add_japanese_translations(
    std::vector<darurored::api::types::ModifiedDictionaryEntry>& english,
    const std::vector<darurored::api::types::ModifiedDictionaryEntry>& japanese,
    const SenseNeighbourhoods& neighbourhoods = {});

}  // namespace nemlo::dictionary

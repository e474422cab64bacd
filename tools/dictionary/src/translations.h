// English-Japanese translations: each English entry takes the Japanese entries whose English
// glosses name it ("to eat" names "eat"), commonest first, as Japanese glosses with their readings.
//
// A plain function over the entries it is given.
#pragma once

#include <cstddef>
#include <vector>

#include "darurored/api/types/dictionary.h"

namespace nemlo::dictionary {

// The most Japanese translations one English sense keeps.
constexpr std::size_t kTranslationsPerSense = 8;

// Adds "jpn" translations to the senses of `english` from `japanese` (ranked entries): a gloss
// naming an English headword (letter case, a leading "to " and parenthesised notes aside) goes to
// that entry's most frequent sense of the gloss's part of speech (verb for "to ...", adjective or
// adverb after the Japanese part of speech, else noun; the first sense when it has none).
// Returns how many translations were added.
std::size_t add_japanese_translations(
    std::vector<darurored::api::types::ModifiedDictionaryEntry>& english,
    const std::vector<darurored::api::types::ModifiedDictionaryEntry>& japanese);

}  // namespace nemlo::dictionary

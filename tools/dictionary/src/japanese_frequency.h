// How common a Japanese word is, from the word costs of the IPA dictionary (Debian's
// ipadic-common: one cost per word, estimated from a tagged corpus, lower for commoner words),
// and the frequency ranks of edict entries from it and edict's "(P)" marks.
//
// Plain data and functions; reading is done once, lookups may run on any threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "darurored/api/types/dictionary.h"

namespace nemlo::dictionary {

struct WordCosts {
  std::unordered_map<std::string, int> by_word_and_reading;  // "word\treading" (hiragana)
  std::unordered_map<std::string, int> by_word;
};

// Katakana turned into hiragana; other characters stay.
std::string to_hiragana(std::string_view text);

// The lowest cost of each word of the dictionary's *.dic files in `directory`, leaving out
// dependent and auxiliary words, whose costs are set by the grammar rather than by use.
common::Result<WordCosts> read_word_costs(const std::string& directory);

// The cost of `headword` read `reading` (a kana headword without reading: by itself).
std::optional<int> word_cost(const WordCosts& costs, std::string_view headword,
                             const std::optional<std::string>& reading);

// Ranks 1, 2, ... for every entry of `entries` (Japanese entries from edict, whose common words
// carry rank 1): common words first, then by cost (entries without one after), then by headword,
// reading and place in the file.
void rank_japanese(std::vector<darurored::api::types::ModifiedDictionaryEntry>& entries,
                   const WordCosts& costs);

}  // namespace nemlo::dictionary

// Word matching between glosses and senses. Invariants: words are runs of ASCII letters, lower
// case, at least two letters long, with a plural "-s" or "-ies" reduced ("houses" and "house" are
// one word); a word counts once however often it occurs.
#include "sense_match.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace nemlo::dictionary {
namespace {

namespace wire = darurored::api::types;

// Words that occur in glosses and definitions of every kind and so tell no sense from another.
constexpr std::array<std::string_view, 64> kFunctionWords = {
    "a",     "about",   "after",     "all",   "also", "an",   "and",     "any",  "are",   "as",
    "at",    "be",      "been",      "being", "but",  "by",   "can",     "do",   "does",  "eg",
    "esp",   "etc",     "for",       "from",  "has",  "have", "he",      "her",  "his",   "if",
    "in",    "into",    "is",        "it",    "its",  "not",  "of",      "on",   "one",   "or",
    "other", "oneself", "out",       "she",   "so",   "some", "such",    "than", "that",  "the",
    "their", "them",    "this",      "to",    "up",   "used", "usually", "was",  "which", "who",
    "with",  "someone", "something", "you"};

bool function_word(std::string_view word) {
  return std::find(kFunctionWords.begin(), kFunctionWords.end(), word) != kFunctionWords.end();
}

// Both sides of every comparison pass through here, so a result that is no real word still matches
// itself: "series" becomes "sery" in gloss and definition alike.
std::string reduced(std::string word) {
  // The length limits protect short words: "bodies" becomes "body", but "ties" has only four
  // letters and falls to the next branch, giving "tie"; "bus" and "glass" stay whole.
  if (word.size() > 4 && word.ends_with("ies")) {
    word.replace(word.size() - 3, 3, "y");
  } else if (word.size() > 3 && word.ends_with('s') && !word.ends_with("ss")) {
    word.pop_back();
  }
  return word;
}

void add_words(std::string_view text, const ContentWords& headword_words, ContentWords& into) {
  std::string word;
  auto flush = [&] {
    // The function words are looked up before the plural is reduced, because the list holds full
    // forms such as "does" and "his".
    if (word.size() >= 2 && !function_word(word)) {
      std::string base = reduced(std::move(word));
      // `headword_words` must hold reduced words, as content_words makes them; an unreduced
      // "houses" in it would never match here.
      if (!headword_words.contains(base)) into.insert(std::move(base));
    }
    // The word may have been moved from above, so it is cleared before more letters are added.
    word.clear();
  };
  for (char c : text) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (c != '.') {  // "e.g." is one word
      flush();
    }
  }
  // A text that ends in a letter has no separator after its last word, which would be lost without
  // this call.
  flush();
}

// The parenthesised parts of a gloss, nested ones included.
std::string notes_of(std::string_view gloss) {
  std::string notes;
  int depth = 0;
  for (char c : gloss) {
    if (c == '(') {
      ++depth;
      // The blank keeps neighbouring notes apart: "(river)(side)" gives two words, not
      // "riverside".
      notes += ' ';
    } else if (c == ')') {
      // A stray ")" must not take the depth below zero: in "a) dog (pet)" the depth would go to -1
      // and back to 0, and "pet" would be dropped.
      depth = std::max(0, depth - 1);
      notes += ' ';
    } else if (depth > 0) {
      notes += c;
    }
  }
  return notes;
}

}  // namespace

ContentWords content_words(std::string_view text, const ContentWords& headword_words) {
  ContentWords words;
  add_words(text, headword_words, words);
  return words;
}

ContentWords sense_words(const wire::DictionarySense& sense, std::string_view neighbourhood,
                         const ContentWords& headword_words) {
  ContentWords words;
  add_words(sense.definition, headword_words, words);
  for (const wire::DictionaryExample& example : sense.examples) {
    for (const wire::DictionaryExampleSentence& sentence : example.sentences) {
      add_words(sentence.text, headword_words, words);
    }
  }
  if (auto synonyms = sense.translations.find("eng"); synonyms != sense.translations.end()) {
    for (const auto& gloss : synonyms->second.glosses) add_words(gloss.text, headword_words, words);
  }
  add_words(neighbourhood, headword_words, words);
  return words;
}

ContentWords gloss_evidence(
    std::string_view gloss,
    std::span<const wire::DictionaryTranslationsValueGlossesItem> sense_glosses,
    const ContentWords& headword_words) {
  ContentWords words;
  add_words(notes_of(gloss), headword_words, words);
  for (const auto& other : sense_glosses) {
    // The gloss's own words outside its notes are no evidence; the comparison is by text, so a
    // repeat of the gloss is passed over too.
    if (other.text != gloss) add_words(other.text, headword_words, words);
  }
  return words;
}

std::optional<std::size_t> best_sense(const ContentWords& evidence,
                                      std::span<const ContentWords* const> candidates) {
  std::optional<std::size_t> best;
  std::size_t best_shared = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::size_t shared = 0;
    for (const std::string& word : evidence) shared += candidates[i]->contains(word) ? 1 : 0;
    // Starting from 0 with a strict comparison settles both edge cases: shared counts 0, 2, 2 give
    // index 1, and all zeros leave `best` empty, which target_sense turns into the first sense,
    // not told.
    if (shared > best_shared) {
      best = i;
      best_shared = shared;
    }
  }
  return best;
}

}  // namespace nemlo::dictionary

// English inflected forms of a lemma: the regular forms of nouns, verbs and adjectives made by the
// standard suffix rules (the ones a lemmatiser reverses), each checked against a list of English
// words, and the irregular forms of the exception lists with the form each one is.
//
// Plain functions over read-only inputs; any number of calls may run at once.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/error.h"

namespace nemlo::dictionary {

// Lower-case words of English (a spelling list with inflected forms); only words found here are
// kept as regular forms, so "informations" or "beautifuller" are never made.
using WordList = std::unordered_set<std::string>;

// inflected lemma -> the irregular forms of one part of speech ("went" and "gone" for "go").
using Exceptions = std::unordered_map<std::string, std::vector<std::string>>;

struct EnglishForm {
  std::string text;
  std::string form;  // a form of the English form table: "plural", "past tense", ...

  bool operator==(const EnglishForm&) const = default;
};

// The all-lower-case words of the list at `path`, one word a line.
common::Result<WordList> read_word_list(const std::string& path);

// The exception list text of one part of speech ("inflected base [base ...]" lines).
Exceptions parse_exceptions(std::string_view text);

// The forms of `lemma` (lower case, blanks as underscores or spaces) as a noun, a verb or an
// adjective. A collocation inflects its last word as a noun and its first word as a verb.
std::vector<EnglishForm> noun_forms(std::string_view lemma, const Exceptions& exceptions,
                                    const WordList& words);
// `verb_lemmas` (every verb of the database) tells a regular past beside an irregular one from
// another verb's past ("singed" is singe's, not sing's).
std::vector<EnglishForm> verb_forms(std::string_view lemma, const Exceptions& exceptions,
                                    const WordList& words, const WordList& verb_lemmas);
std::vector<EnglishForm> adjective_forms(std::string_view lemma, const Exceptions& exceptions,
                                         const WordList& words);

}  // namespace nemlo::dictionary

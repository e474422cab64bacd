// English inflected forms: the suffix rules checked against a word list, and the exception lists
// with the right form names.
#include "english_forms.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nemlo::dictionary {
void PrintTo(const EnglishForm& form, std::ostream* out) {
  *out << form.text << " (" << form.form << ")";
}
}  // namespace nemlo::dictionary

namespace {

using nemlo::dictionary::EnglishForm;
using nemlo::dictionary::parse_exceptions;
using nemlo::dictionary::WordList;

// Words of the list the regular rules may produce; the wrong spellings they could also offer
// ("stoped", "citys", "informations") are absent, as they are from a real list.
const WordList kWords = {
    "dogs",     "dogged",   "dogging",   "boxes",  "cities",  "heroes",  "creams",  "stopped",
    "stopping", "stops",    "tries",     "tried",  "trying",  "visits",  "visited", "visiting",
    "panics",   "panicked", "panicking", "makes",  "making",  "goes",    "going",   "quizzes",
    "quizzed",  "quizzing", "dies",      "dying",  "died",    "bigger",  "biggest", "happier",
    "happiest", "nicer",    "nicest",    "taller", "tallest", "cutter",  "cutest",  "opener",
    "openest",  "putted",   "putting",   "puts",   "singing", "sings",   "taking",  "takes",
    "gives",    "giving",   "lies",      "lying",  "opened",  "opening", "opens",   "seeing",
    "sees",     "agreed",   "agreeing",  "agrees", "leaves",  "leafs",   "women",   "humans",
    "learned",  "learning", "learns",    "showed", "showing", "shows",   "singed",  "seed",
    "sited",    "sitting",  "sits"};

// Verbs whose own forms a regular spelling of another verb's may be ("singed" is singe's).
const WordList kVerbLemmas = {"sing", "singe", "see", "seed", "sit", "learn", "show"};

const char* kVerbExceptions =
    "went go\ngone go\ntook take\ntaken take\nsang sing\nsung sing\nmade make\n"
    "came come\nran run\nlay lie\nlain lie\nlying lie\ngave give\ngiven give\nsaw see\n"
    "seen see\nstopped stop\nstopping stop\nbeing be\nlearnt learn\nshown show\nsat sit\n";
const char* kNounExceptions = "children child\nmice mouse\nattorneys_general attorney_general\n";
const char* kAdjectiveExceptions = "better good\nbest good\nworse bad\nworst bad\nbigger big\n";

using Forms = std::vector<EnglishForm>;

Forms sorted(Forms forms) {
  std::sort(forms.begin(), forms.end(), [](const EnglishForm& a, const EnglishForm& b) {
    return std::tie(a.form, a.text) < std::tie(b.form, b.text);
  });
  return forms;
}

struct Case {
  const char* lemma;
  const char* pos;
  Forms expected;
};

TEST(EnglishForms, RegularAndIrregularFormsWithTheirNames) {
  auto verbs = parse_exceptions(kVerbExceptions);
  auto nouns = parse_exceptions(kNounExceptions);
  auto adjectives = parse_exceptions(kAdjectiveExceptions);
  const Case cases[] = {
      // Plurals: "-es" after sibilants, "-ies" after a consonant, exceptions replace the rule,
      // the last word of a collocation inflects, a plural not in the list is not made.
      {"dog", "noun", {{"dogs", "plural"}}},
      {"box", "noun", {{"boxes", "plural"}}},
      {"city", "noun", {{"cities", "plural"}}},
      {"woman", "noun", {{"women", "plural"}}},
      {"human", "noun", {{"humans", "plural"}}},
      {"hero", "noun", {{"heroes", "plural"}}},
      {"quiz", "noun", {{"quizzes", "plural"}}},
      {"child", "noun", {{"children", "plural"}}},
      {"mouse", "noun", {{"mice", "plural"}}},
      {"ice_cream", "noun", {{"ice creams", "plural"}}},
      {"attorney_general", "noun", {{"attorneys general", "plural"}}},
      {"information", "noun", {}},
      // Regular verbs: "-e" dropped, "y" to "ie", consonants doubled in one syllable only, "-c"
      // to "-ck".
      {"try",
       "verb",
       {{"tried", "past participle"},
        {"tried", "past tense"},
        {"trying", "present participle"},
        {"tries", "third-person present"}}},
      {"visit",
       "verb",
       {{"visited", "past participle"},
        {"visited", "past tense"},
        {"visiting", "present participle"},
        {"visits", "third-person present"}}},
      {"panic",
       "verb",
       {{"panicked", "past participle"},
        {"panicked", "past tense"},
        {"panicking", "present participle"},
        {"panics", "third-person present"}}},
      {"agree",
       "verb",
       {{"agreed", "past participle"},
        {"agreed", "past tense"},
        {"agreeing", "present participle"},
        {"agrees", "third-person present"}}},
      {"die",
       "verb",
       {{"died", "past participle"},
        {"died", "past tense"},
        {"dying", "present participle"},
        {"dies", "third-person present"}}},
      // Irregular verbs: the participle told from the past tense, one form for both, a lemma
      // that is its own participle, a past that equals the lemma.
      {"go",
       "verb",
       {{"gone", "past participle"},
        {"went", "past tense"},
        {"going", "present participle"},
        {"goes", "third-person present"}}},
      {"take",
       "verb",
       {{"taken", "past participle"},
        {"took", "past tense"},
        {"taking", "present participle"},
        {"takes", "third-person present"}}},
      {"sing",
       "verb",
       {{"sung", "past participle"},
        {"sang", "past tense"},
        {"singing", "present participle"},
        {"sings", "third-person present"}}},
      // A regular past beside the irregular one, unless it is another verb's form.
      {"learn",
       "verb",
       {{"learned", "past participle"},
        {"learned", "past tense"},
        {"learnt", "past participle"},
        {"learnt", "past tense"},
        {"learning", "present participle"},
        {"learns", "third-person present"}}},
      {"show",
       "verb",
       {{"showed", "past participle"},
        {"showed", "past tense"},
        {"shown", "past participle"},
        {"showing", "present participle"},
        {"shows", "third-person present"}}},
      {"sit",
       "verb",
       {{"sat", "past participle"},
        {"sat", "past tense"},
        {"sitting", "present participle"},
        {"sits", "third-person present"}}},
      {"make",
       "verb",
       {{"made", "past participle"},
        {"made", "past tense"},
        {"making", "present participle"},
        {"makes", "third-person present"}}},
      {"come", "verb", {{"came", "past tense"}}},
      {"lie",
       "verb",
       {{"lain", "past participle"},
        {"lay", "past tense"},
        {"lying", "present participle"},
        {"lies", "third-person present"}}},
      {"put", "verb", {{"putting", "present participle"}, {"puts", "third-person present"}}},
      {"stop",
       "verb",
       {{"stopped", "past participle"},
        {"stopped", "past tense"},
        {"stopping", "present participle"},
        {"stops", "third-person present"}}},
      {"give_up",
       "verb",
       {{"given up", "past participle"},
        {"gave up", "past tense"},
        {"giving up", "present participle"},
        {"gives up", "third-person present"}}},
      {"be",
       "verb",
       {{"been", "past participle"},
        {"was", "past tense"},
        {"were", "past tense"},
        {"being", "present participle"},
        {"is", "third-person present"}}},
      // Adjectives: short ones by suffix, exceptions, none for long or mismatched spellings.
      {"good", "adj", {{"better", "comparative"}, {"best", "superlative"}}},
      {"bad", "adj", {{"worse", "comparative"}, {"worst", "superlative"}}},
      {"happy", "adj", {{"happier", "comparative"}, {"happiest", "superlative"}}},
      {"nice", "adj", {{"nicer", "comparative"}, {"nicest", "superlative"}}},
      {"tall", "adj", {{"taller", "comparative"}, {"tallest", "superlative"}}},
      {"cut", "adj", {}},
      {"open", "adj", {}},
      {"beautiful", "adj", {}},
  };
  for (const Case& c : cases) {
    std::string pos = c.pos;
    Forms forms = pos == "noun" ? nemlo::dictionary::noun_forms(c.lemma, nouns, kWords)
                  : pos == "verb"
                      ? nemlo::dictionary::verb_forms(c.lemma, verbs, kWords, kVerbLemmas)
                      : nemlo::dictionary::adjective_forms(c.lemma, adjectives, kWords);
    EXPECT_EQ(sorted(forms), sorted(c.expected)) << c.lemma << " (" << c.pos << ")";
  }
}

}  // namespace

// English morphology. Invariants: a regular form is kept only when the word list holds it, so the
// suffix rules may offer several spellings ("stopped" and "stoped") and the list picks the real
// one; an exception list entry replaces the regular forms of its kind, except that a verb with an
// irregular past keeps a regular one that is a word and no other verb's ("learned" and "learnt",
// never "singed" for "sing"); the irregular past forms are told apart by how English marks its
// participles ("sung" beside "sang", "taken" beside "took").
#include "english_forms.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <sstream>

namespace nemlo::dictionary {
namespace {

// Verbs whose past tense and past participle are the lemma itself while a regular spelling of
// them is also a word of another sense ("putted" in golf): they get no "-ed" form.
constexpr std::array<std::string_view, 9> kUnchangedPast = {
    "put", "cast", "quit", "bet", "broadcast", "forecast", "upset", "offset", "outbid"};

bool is_vowel(char c) {
  return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

bool is_letter(char c) {
  return c >= 'a' && c <= 'z';
}

bool is_consonant(char c) {
  return is_letter(c) && !is_vowel(c);
}

std::vector<std::string> split_words(std::string_view lemma) {
  std::vector<std::string> words;
  std::string word;
  for (char c : lemma) {
    if (c == '_' || c == ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string join_words(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

std::string spaced(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

// Vowel groups, "y" counting as a vowel after a consonant: "stop" 1, "happy" 2, "quit" 1.
int syllables(std::string_view word) {
  int groups = 0;
  bool in_vowel = false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    bool vowel = is_vowel(c) || (c == 'y' && i > 0 && !is_vowel(word[i - 1]));
    if (c == 'u' && i > 0 && word[i - 1] == 'q') vowel = false;
    if (vowel && !in_vowel) ++groups;
    in_vowel = vowel;
  }
  // A silent final "e" ("nice", "stone") makes no syllable; "-le" ("simple") does.
  if (groups > 1 && word.size() >= 2 && word.back() == 'e' && is_consonant(word[word.size() - 2]) &&
      !word.ends_with("le")) {
    --groups;
  }
  return groups;
}

// Ends in one vowel and one consonant that doubles before a suffix ("stop", "quit", "big").
bool ends_cvc(std::string_view w) {
  if (w.size() < 3) return false;
  char last = w[w.size() - 1], vowel = w[w.size() - 2], before = w[w.size() - 3];
  bool before_consonant =
      is_consonant(before) || (before == 'u' && w.size() >= 4 && w[w.size() - 4] == 'q');
  return is_consonant(last) && last != 'w' && last != 'x' && last != 'y' && is_vowel(vowel) &&
         before_consonant;
}

bool ends_consonant_y(std::string_view w) {
  return w.size() >= 2 && w.back() == 'y' && is_consonant(w[w.size() - 2]);
}

// Spellings of the word with a suffix beginning in a vowel ("ed", "ing", "er", "est"), the
// likelier first.
std::vector<std::string> vowel_suffixed(const std::string& w, std::string_view suffix) {
  std::string s(suffix);
  if (w.ends_with('e')) {
    if (s == "ing") {
      if (w.ends_with("ie")) return {w.substr(0, w.size() - 2) + "ying"};
      if (w.ends_with("ee") || w.ends_with("oe") || w.ends_with("ye")) return {w + s};
      return {w.substr(0, w.size() - 1) + s, w + s};
    }
    return {w + s.substr(1)};
  }
  if (ends_consonant_y(w) && s != "ing") return {w.substr(0, w.size() - 1) + "i" + s};
  if (w.ends_with('c') && syllables(w) > 1) return {w + "k" + s, w + s};
  if (ends_cvc(w)) {
    std::string doubled = w + w.back() + s;
    if (syllables(w) == 1) return {doubled, w + s};
    return {w + s, doubled};
  }
  return {w + s};
}

// Spellings of the word with "-s" (plural or third-person present).
std::vector<std::string> s_suffixed(const std::string& w) {
  if (w.ends_with("s") || w.ends_with("x") || w.ends_with("z") || w.ends_with("ch") ||
      w.ends_with("sh")) {
    std::vector<std::string> out{w + "es"};
    if (ends_cvc(w)) out.push_back(w + w.back() + "es");  // "quizzes"
    return out;
  }
  if (ends_consonant_y(w)) return {w.substr(0, w.size() - 1) + "ies"};
  if (w.size() >= 2 && w.back() == 'o' && is_consonant(w[w.size() - 2])) {
    return {w + "es", w + "s"};
  }
  return {w + "s"};
}

std::optional<std::string> first_word(const std::vector<std::string>& candidates,
                                      const WordList& words) {
  for (const std::string& candidate : candidates) {
    if (words.contains(candidate)) return candidate;
  }
  return std::nullopt;
}

bool plain_word(const std::string& w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), is_letter);
}

// The exception forms of the whole lemma, else of the word that inflects (at `at`), spelled as
// the whole collocation.
std::vector<std::string> exception_forms(std::string_view lemma,
                                         const std::vector<std::string>& words, std::size_t at,
                                         const Exceptions& exceptions) {
  std::string key(lemma);
  std::replace(key.begin(), key.end(), ' ', '_');
  if (auto found = exceptions.find(key); found != exceptions.end()) {
    std::vector<std::string> forms;
    for (const std::string& form : found->second) forms.push_back(spaced(form));
    return forms;
  }
  if (words.size() < 2) return {};
  auto found = exceptions.find(words[at]);
  if (found == exceptions.end()) return {};
  std::vector<std::string> forms;
  for (const std::string& form : found->second) {
    std::vector<std::string> inflected = words;
    inflected[at] = form;
    forms.push_back(join_words(inflected));
  }
  return forms;
}

// The last word of a text ("given up" -> "given" for a verb inflecting its first word).
std::string_view inflected_word(std::string_view text, bool first) {
  std::size_t blank = first ? text.find(' ') : text.rfind(' ');
  if (blank == std::string_view::npos) return text;
  return first ? text.substr(0, blank) : text.substr(blank + 1);
}

// Whether `form` is the participle among the irregular past forms: it has "u" where another has
// "a" ("sung", "sang"), or it ends in "n" where another does not ("taken", "took").
bool is_participle(std::string_view form, const std::vector<std::string>& pasts) {
  for (const std::string& other_text : pasts) {
    std::string_view other = other_text;
    if (other == form) continue;
    if (other.size() == form.size()) {
      bool vowel_shift = true, differs = false;
      for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] == other[i]) continue;
        differs = true;
        if (form[i] != 'u' || other[i] != 'a') vowel_shift = false;
      }
      if (differs && vowel_shift) return true;
    }
  }
  bool ends_n = form.ends_with('n') || form.ends_with("ne");
  if (!ends_n) return false;
  return std::any_of(pasts.begin(), pasts.end(), [&](const std::string& other) {
    return other != form && !other.ends_with('n') && !other.ends_with("ne") &&
           !is_participle(other, {std::string(form)});
  });
}

void add(std::vector<EnglishForm>& forms, std::string text, const char* form) {
  EnglishForm added{std::move(text), form};
  if (std::find(forms.begin(), forms.end(), added) == forms.end()) forms.push_back(added);
}

// Whether `past` is the regular past of a verb other than `head`, or a verb of its own: "singed"
// (singe) beside "sang", "seed" beside "saw", "sited" (site) beside "sat".
bool past_of_another_verb(const std::string& past, const std::string& head,
                          const WordList& verb_lemmas) {
  if (verb_lemmas.contains(past)) return true;
  std::vector<std::string> stems;
  if (past.ends_with("ed")) stems.push_back(past.substr(0, past.size() - 2));
  if (past.ends_with('d')) stems.push_back(past.substr(0, past.size() - 1));
  if (past.ends_with("ied")) stems.push_back(past.substr(0, past.size() - 3) + "y");
  std::size_t n = past.size();
  if (n >= 5 && past.ends_with("ed") && past[n - 3] == past[n - 4]) {
    stems.push_back(past.substr(0, n - 3));  // "stopped"
  }
  return std::any_of(stems.begin(), stems.end(), [&](const std::string& stem) {
    if (stem == head || !verb_lemmas.contains(stem)) return false;
    std::vector<std::string> spellings = vowel_suffixed(stem, "ed");
    return std::find(spellings.begin(), spellings.end(), past) != spellings.end();
  });
}

// The regular past of a verb that also has an irregular one ("learned" beside "learnt",
// "showed" beside "shown"): the likelier spelling only, so that "sit" never takes "sited".
std::optional<std::string> regular_past_beside(const std::string& head, const WordList& words,
                                               const WordList& verb_lemmas) {
  std::string past = vowel_suffixed(head, "ed").front();
  if (!words.contains(past) || past_of_another_verb(past, head, verb_lemmas)) return std::nullopt;
  return past;
}

// The irregular past forms (`pasts`, spelled as the whole lemma), each as past tense, participle
// or both; a `regular` past beside them tells a lone participle ("shown" beside "showed").
void add_irregular_pasts(std::vector<EnglishForm>& forms, const std::vector<std::string>& pasts,
                         const std::string& head, const std::optional<std::string>& regular) {
  std::vector<std::string> heads;
  for (const std::string& past : pasts) heads.emplace_back(inflected_word(past, true));
  if (pasts.size() == 1) {
    // "came" and "ran" are past tenses only: their participles are the lemma itself.
    bool lemma_participle = head.ends_with("come") || head.ends_with("run");
    bool participle_only = regular && is_participle(heads[0], {heads[0], *regular});
    if (!participle_only) add(forms, pasts[0], "past tense");
    if (!lemma_participle) add(forms, pasts[0], "past participle");
    return;
  }
  bool any_participle = false;
  for (std::size_t i = 0; i < pasts.size(); ++i) {
    any_participle = any_participle || is_participle(heads[i], heads);
  }
  for (std::size_t i = 0; i < pasts.size(); ++i) {
    bool is = is_participle(heads[i], heads);
    if (!is) add(forms, pasts[i], "past tense");
    if (is || !any_participle) add(forms, pasts[i], "past participle");
  }
}

}  // namespace

common::Result<WordList> read_word_list(const std::string& path) {
  std::ifstream in(path);
  if (!in) return common::Error("cannot open " + path);
  WordList words;
  for (std::string line; std::getline(in, line);) {
    if (plain_word(line)) words.insert(line);
  }
  return words;
}

Exceptions parse_exceptions(std::string_view text) {
  Exceptions exceptions;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string inflected;
    fields >> inflected;
    for (std::string base; fields >> base;) {
      if (base != inflected) exceptions[base].push_back(inflected);
    }
  }
  return exceptions;
}

std::vector<EnglishForm> noun_forms(std::string_view lemma, const Exceptions& exceptions,
                                    const WordList& words) {
  std::vector<std::string> parts = split_words(lemma);
  if (parts.empty()) return {};
  std::vector<EnglishForm> forms;
  for (std::string& text : exception_forms(lemma, parts, parts.size() - 1, exceptions)) {
    add(forms, std::move(text), "plural");
  }
  if (!forms.empty() || !plain_word(parts.back())) return forms;
  std::vector<std::string> candidates;
  if (parts.back().ends_with("man")) {  // "woman", "fireman"; "human" keeps "-s" by the list
    candidates.push_back(parts.back().substr(0, parts.back().size() - 3) + "men");
  }
  for (std::string& candidate : s_suffixed(parts.back()))
    candidates.push_back(std::move(candidate));
  if (auto plural = first_word(candidates, words)) {
    parts.back() = *plural;
    add(forms, join_words(parts), "plural");
  }
  return forms;
}

std::vector<EnglishForm> verb_forms(std::string_view lemma, const Exceptions& exceptions,
                                    const WordList& words, const WordList& verb_lemmas) {
  std::vector<std::string> parts = split_words(lemma);
  if (parts.empty()) return {};
  std::vector<EnglishForm> forms;
  if (parts.size() == 1 && parts[0] == "be") {
    return {{"is", "third-person present"},
            {"was", "past tense"},
            {"were", "past tense"},
            {"been", "past participle"},
            {"being", "present participle"}};
  }
  bool third = false, participle = false;
  std::vector<std::string> pasts;
  for (std::string& text : exception_forms(lemma, parts, 0, exceptions)) {
    std::string_view word = inflected_word(text, true);
    if (word.ends_with("ing")) {
      add(forms, std::move(text), "present participle");
      participle = true;
    } else if (word.ends_with('s') && !word.ends_with("ss") && word != "was") {
      add(forms, std::move(text), "third-person present");
      third = true;
    } else if (word != "am" && word != "are") {
      pasts.push_back(std::move(text));
    }
  }
  const std::string& head = parts[0];
  bool unchanged =
      std::find(kUnchangedPast.begin(), kUnchangedPast.end(), head) != kUnchangedPast.end();
  std::optional<std::string> regular;
  if (plain_word(head) && !unchanged) {
    regular = pasts.empty() ? first_word(vowel_suffixed(head, "ed"), words)
                            : regular_past_beside(head, words, verb_lemmas);
  }
  if (!pasts.empty()) add_irregular_pasts(forms, pasts, head, regular);
  if (!plain_word(head)) return forms;
  auto with = [&](const std::string& word) {
    std::vector<std::string> inflected = parts;
    inflected[0] = word;
    return join_words(inflected);
  };
  if (!third) {
    if (auto word = first_word(s_suffixed(head), words))
      add(forms, with(*word), "third-person present");
  }
  if (regular) {
    add(forms, with(*regular), "past tense");
    add(forms, with(*regular), "past participle");
  }
  if (!participle) {
    if (auto word = first_word(vowel_suffixed(head, "ing"), words)) {
      add(forms, with(*word), "present participle");
    }
  }
  return forms;
}

std::vector<EnglishForm> adjective_forms(std::string_view lemma, const Exceptions& exceptions,
                                         const WordList& words) {
  std::vector<std::string> parts = split_words(lemma);
  if (parts.empty()) return {};
  std::vector<EnglishForm> forms;
  for (std::string& text : exception_forms(lemma, parts, 0, exceptions)) {
    bool superlative = text.ends_with("st");
    add(forms, std::move(text), superlative ? "superlative" : "comparative");
  }
  if (!forms.empty() || parts.size() != 1 || !plain_word(parts[0])) return forms;
  // Adjectives of one syllable compare by suffix, and those of two that end in "-y", "-le",
  // "-ow" or "-er" ("happy", "simple", "narrow", "clever"); both forms must be words, spelled
  // alike ("cut" gives neither "cutter" nor "cutest").
  const std::string& word = parts[0];
  int count = syllables(word);
  bool suffixed = count == 1 || (count == 2 && (word.ends_with('y') || word.ends_with("le") ||
                                                word.ends_with("ow") || word.ends_with("er")));
  if (!suffixed) return forms;
  std::vector<std::string> comparatives = vowel_suffixed(word, "er");
  std::vector<std::string> superlatives = vowel_suffixed(word, "est");
  for (std::size_t i = 0; i < comparatives.size() && i < superlatives.size(); ++i) {
    if (words.contains(comparatives[i]) && words.contains(superlatives[i])) {
      add(forms, comparatives[i], "comparative");
      add(forms, superlatives[i], "superlative");
      break;
    }
  }
  return forms;
}

}  // namespace nemlo::dictionary

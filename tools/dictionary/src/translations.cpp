// English-Japanese translations. Invariants: every gloss naming an English headword is placed
// under one sense before any is written, so the cap of kTranslationsPerSense keeps the told and
// commonest ones whatever the order of the source; a sense holds a Japanese headword once; the
// glosses' ids derive from the sense's id and their place, so converting the same data twice gives
// the same ids.
#include "translations.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "japanese_frequency.h"
#include "sense_match.h"
#include "source_ids.h"

namespace nemlo::dictionary {
namespace {

namespace wire = darurored::api::types;

// The headword a gloss names: parenthesised notes removed, blanks trimmed and single, lower case;
// empty for a gloss that is a phrase rather than a word or a compound.
std::string named_headword(std::string_view gloss, bool& verb) {
  std::string text;
  int depth = 0;
  for (char c : gloss) {
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      depth = std::max(0, depth - 1);
    } else if (depth == 0) {
      char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == ' ' && (text.empty() || text.back() == ' ')) continue;
      text += lower;
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  verb = text.starts_with("to ");
  if (verb) text.erase(0, 3);
  if (std::count(text.begin(), text.end(), ' ') > 3) return {};
  return text;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

const char* english_pos(bool verb, std::string_view japanese_pos) {
  if (verb) return "verb";
  if (japanese_pos.starts_with("形容詞") || japanese_pos.starts_with("形容動詞") ||
      japanese_pos.starts_with("連体詞")) {
    return "adjective";
  }
  if (japanese_pos.starts_with("副詞")) return "adverb";
  return "noun";
}

// A Japanese entry placed under an English sense: `order` is its place in frequency order; `told`
// says whether its gloss matched the sense rather than falling to the first one by default;
// `glosses` are the English glosses of the Japanese sense it came from.
struct Placement {
  std::size_t order;
  bool told;
  const wire::DictionaryTranslationsValue* glosses;
};

// What makes two Japanese entries spellings of one word for a sense: the same kana and the same
// glosses (edict gives 引く, 曳く and 牽く [ひく] the same ones), a middle dot aside. Only the
// commonest is listed.
std::string variant_key(const wire::ModifiedDictionaryEntry& from,
                        const wire::DictionaryTranslationsValue& glosses) {
  std::string key = from.headword;
  if (!from.pronunciations.empty() && from.pronunciations[0].reading) {
    key = *from.pronunciations[0].reading;
  }
  key = to_hiragana(key);  // イヌ reads as いぬ
  for (std::size_t dot = key.find("・"); dot != std::string::npos; dot = key.find("・"))
    key.erase(dot, std::string_view("・").size());
  for (const auto& gloss : glosses.glosses) key += "\x1f" + gloss.text;
  return key;
}

wire::DictionaryTranslationsValueGlossesItem gloss_of(const wire::DictionarySense& sense,
                                                      std::size_t place,
                                                      const wire::ModifiedDictionaryEntry& from) {
  wire::DictionaryTranslationsValueGlossesItem gloss;
  gloss.id = name_uuid(sense.id.to_string() + "/jpn/" + std::to_string(place));
  gloss.text = from.headword;
  if (!from.pronunciations.empty() && from.pronunciations[0].reading) {
    gloss.readings.push_back(*from.pronunciations[0].reading);
  }
  return gloss;
}

// The words of each English sense and headword, made once for the entries some gloss names.
class SenseWordsCache {
 public:
  explicit SenseWordsCache(const SenseNeighbourhoods& neighbourhoods)
      : neighbourhoods_(neighbourhoods) {}

  const ContentWords& of_headword(const wire::ModifiedDictionaryEntry& entry) {
    auto [it, fresh] = headwords_.try_emplace(&entry);
    if (fresh) it->second = content_words(entry.headword);
    return it->second;
  }
  const ContentWords& of_sense(const wire::ModifiedDictionaryEntry& entry,
                               const wire::DictionarySense& sense) {
    auto [it, fresh] = senses_.try_emplace(&sense);
    if (fresh) {
      auto around = neighbourhoods_.find(sense.id.to_string());
      std::string_view neighbourhood;
      if (around != neighbourhoods_.end()) neighbourhood = around->second;
      it->second = sense_words(sense, neighbourhood, of_headword(entry));
    }
    return it->second;
  }

 private:
  const SenseNeighbourhoods& neighbourhoods_;
  std::unordered_map<const wire::ModifiedDictionaryEntry*, ContentWords> headwords_;
  std::unordered_map<const wire::DictionarySense*, ContentWords> senses_;
};

// The sense of `to` that a gloss of the Japanese sense `from` translates: among the senses of the
// gloss's part of speech (every sense when `to` has none of it), the only one, or the one its
// evidence matches; the first of them when the gloss is the word alone, with no note and no other
// gloss beside it (it means the word's ordinary sense); the first, not told, when its evidence
// matches none.
std::pair<wire::DictionarySense*, bool> target_sense(
    wire::ModifiedDictionaryEntry& to, const wire::DictionaryTranslationsValueGlossesItem& gloss,
    const wire::DictionaryTranslationsValue& from, const char* pos, SenseWordsCache& cache) {
  std::vector<wire::DictionarySense*> senses;
  for (wire::DictionarySense& sense : to.senses) {
    if (sense.pos == pos) senses.push_back(&sense);
  }
  if (senses.empty()) {
    for (wire::DictionarySense& sense : to.senses) senses.push_back(&sense);
  }
  if (senses.size() == 1) return {senses.front(), true};
  std::vector<const ContentWords*> words;
  words.reserve(senses.size());
  for (const wire::DictionarySense* sense : senses) words.push_back(&cache.of_sense(to, *sense));
  ContentWords evidence = gloss_evidence(gloss.text, from.glosses, cache.of_headword(to));
  bool plain = from.glosses.size() == 1 && gloss.text.find('(') == std::string::npos;
  if (plain) return {senses.front(), true};
  std::optional<std::size_t> best = best_sense(evidence, words);
  return {senses[best.value_or(0)], best.has_value()};
}

// Writes each sense's translations: the told ones, then the rest, each commonest first, one gloss
// per Japanese headword and per word spelled several ways, at most kTranslationsPerSense.
std::size_t write_translations(
    std::unordered_map<wire::DictionarySense*, std::vector<Placement>>& placed,
    const std::vector<const wire::ModifiedDictionaryEntry*>& by_frequency) {
  std::size_t added = 0;
  for (auto& [sense, placements] : placed) {
    std::stable_sort(placements.begin(), placements.end(),
                     [](const Placement& a, const Placement& b) {
                       if (a.told != b.told) return a.told;
                       return a.order < b.order;
                     });
    wire::DictionaryTranslationsValue& value = sense->translations["jpn"];
    std::unordered_set<std::string> words;
    for (const Placement& placement : placements) {
      if (value.glosses.size() >= kTranslationsPerSense) break;
      const wire::ModifiedDictionaryEntry& from = *by_frequency[placement.order];
      bool known = std::any_of(value.glosses.begin(), value.glosses.end(),
                               [&](const auto& gloss) { return gloss.text == from.headword; });
      if (known || !words.insert(variant_key(from, *placement.glosses)).second) continue;
      value.glosses.push_back(gloss_of(*sense, value.glosses.size(), from));
      ++added;
    }
  }
  return added;
}

}  // namespace

std::size_t add_japanese_translations(std::vector<wire::ModifiedDictionaryEntry>& english,
                                      const std::vector<wire::ModifiedDictionaryEntry>& japanese,
                                      const SenseNeighbourhoods& neighbourhoods) {
  std::unordered_map<std::string, std::size_t> by_headword;
  for (std::size_t i = 0; i < english.size(); ++i)
    by_headword.emplace(lower(english[i].headword), i);

  std::vector<const wire::ModifiedDictionaryEntry*> by_frequency;
  by_frequency.reserve(japanese.size());
  for (const wire::ModifiedDictionaryEntry& entry : japanese) by_frequency.push_back(&entry);
  std::stable_sort(by_frequency.begin(), by_frequency.end(), [](const auto* a, const auto* b) {
    return a->frequency_rank.value_or(INT_MAX) < b->frequency_rank.value_or(INT_MAX);
  });

  SenseWordsCache cache(neighbourhoods);
  std::unordered_map<wire::DictionarySense*, std::vector<Placement>> placed;
  for (std::size_t order = 0; order < by_frequency.size(); ++order) {
    for (const wire::DictionarySense& sense : by_frequency[order]->senses) {
      auto glosses = sense.translations.find("eng");
      if (glosses == sense.translations.end()) continue;
      for (const auto& gloss : glosses->second.glosses) {
        bool verb = false;
        std::string named = named_headword(gloss.text, verb);
        if (named.empty()) continue;
        auto found = by_headword.find(named);
        if (found == by_headword.end()) continue;
        wire::ModifiedDictionaryEntry& to = english[found->second];
        if (to.senses.empty()) continue;
        auto [target, told] =
            target_sense(to, gloss, glosses->second, english_pos(verb, sense.pos), cache);
        placed[target].push_back({order, told, &glosses->second});
      }
    }
  }
  return write_translations(placed, by_frequency);
}

}  // namespace nemlo::dictionary

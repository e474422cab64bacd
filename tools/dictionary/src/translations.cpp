// English-Japanese translations. Invariants: Japanese entries are visited by ascending frequency
// rank, so each sense's translations run from the commonest; a sense holds a Japanese headword
// once and at most kTranslationsPerSense of them; the glosses' ids derive from the sense's id and
// their place, so converting the same data twice gives the same ids.
#include "translations.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <numeric>
#include <string>
#include <unordered_map>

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

void add_translation(wire::DictionarySense& sense, const wire::ModifiedDictionaryEntry& from,
                     std::size_t& added) {
  wire::DictionaryTranslationsValue& value = sense.translations["jpn"];
  if (value.glosses.size() >= kTranslationsPerSense) return;
  bool known = std::any_of(value.glosses.begin(), value.glosses.end(),
                           [&](const auto& gloss) { return gloss.text == from.headword; });
  if (known) return;
  wire::DictionaryTranslationsValueGlossesItem gloss;
  gloss.id = name_uuid(sense.id.to_string() + "/jpn/" + std::to_string(value.glosses.size()));
  gloss.text = from.headword;
  if (!from.pronunciations.empty() && from.pronunciations[0].reading) {
    gloss.readings.push_back(*from.pronunciations[0].reading);
  }
  value.glosses.push_back(std::move(gloss));
  ++added;
}

}  // namespace

std::size_t add_japanese_translations(std::vector<wire::ModifiedDictionaryEntry>& english,
                                      const std::vector<wire::ModifiedDictionaryEntry>& japanese) {
  std::unordered_map<std::string, std::size_t> by_headword;
  for (std::size_t i = 0; i < english.size(); ++i)
    by_headword.emplace(lower(english[i].headword), i);

  std::vector<std::size_t> order(japanese.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return japanese[a].frequency_rank.value_or(INT_MAX) <
           japanese[b].frequency_rank.value_or(INT_MAX);
  });

  std::size_t added = 0;
  for (std::size_t j : order) {
    const wire::ModifiedDictionaryEntry& from = japanese[j];
    for (const wire::DictionarySense& sense : from.senses) {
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
        const char* pos = english_pos(verb, sense.pos);
        auto target = std::find_if(to.senses.begin(), to.senses.end(),
                                   [&](const wire::DictionarySense& s) { return s.pos == pos; });
        add_translation(target == to.senses.end() ? to.senses.front() : *target, from, added);
      }
    }
  }
  return added;
}

}  // namespace nemlo::dictionary

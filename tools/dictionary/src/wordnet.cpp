// The wordnet reader. index.<pos> lists each lemma with the byte offsets of its synsets in
// data.<pos>, most frequent sense first, and the number of its senses seen in the tagged corpus;
// a data line holds the synset's words and its gloss (definition and quoted examples). The entry of
// a lemma gathers its senses of all four parts of speech, ordered by how often cntlist.rev saw
// each sense in the tagged corpus; its headword is spelled as its most frequent senses spell it
// ("Abraham Lincoln", but "be" rather than the chemical symbol "Be"), with underscores as blanks.
#include "wordnet.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

#include "english_forms.h"
#include "source_ids.h"
#include "zari/models/form.h"
#include "zari/models/pos.h"

namespace nemlo::dictionary {
namespace {

namespace wire = darurored::api::types;

struct PartOfSpeech {
  const char* file;  // suffix of index.* and data.*
  const char* name;  // the English part-of-speech name
};
constexpr PartOfSpeech kParts[] = {
    {"noun", "noun"}, {"verb", "verb"}, {"adj", "adjective"}, {"adv", "adverb"}};

common::Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return common::Error("cannot open " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

std::string display_word(std::string_view word) {
  // Adjective position markers: "beautiful(a)", "aforesaid(p)", "elect(ip)".
  if (std::size_t open = word.find('('); open != std::string_view::npos && word.ends_with(')')) {
    word = word.substr(0, open);
  }
  std::string text(word);
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

std::string lower_ascii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Synset {
  std::vector<std::string> words;
  std::string definition;
  std::vector<std::string> examples;
};

// "offset lex_filenum ss_type w_cnt word lex_id ... p_cnt ... | gloss".
Synset parse_synset(std::string_view line) {
  Synset synset;
  std::size_t bar = line.find(" | ");
  std::vector<std::string_view> fields = words_of(line.substr(0, bar));
  if (fields.size() >= 4) {
    auto count = std::stoul(std::string(fields[3]), nullptr, 16);
    for (std::size_t i = 0; i < count && 4 + 2 * i < fields.size(); ++i) {
      synset.words.push_back(display_word(fields[4 + 2 * i]));
    }
  }
  if (bar == std::string_view::npos) return synset;
  std::string_view gloss = line.substr(bar + 3);
  while (!gloss.empty() && (gloss.back() == ' ' || gloss.back() == '\n')) gloss.remove_suffix(1);
  std::vector<std::string> definition;
  std::size_t at = 0;
  while (at < gloss.size()) {
    std::size_t end = gloss.find("; ", at);
    if (gloss[at] == '"') {
      std::size_t close = gloss.find('"', at + 1);
      if (close != std::string_view::npos) end = gloss.find("; ", close);
      std::string_view quoted = gloss.substr(at, end == std::string_view::npos ? end : end - at);
      std::string example(quoted);
      std::erase(example, '"');
      synset.examples.push_back(std::move(example));
    } else {
      definition.emplace_back(gloss.substr(at, end == std::string_view::npos ? end : end - at));
    }
    if (end == std::string_view::npos) break;
    at = end + 2;
  }
  for (const std::string& part : definition) {
    if (!synset.definition.empty()) synset.definition += "; ";
    synset.definition += part;
  }
  return synset;
}

// Offsets in the same data file of the synsets a data line points to as broader ("@", "@i") or
// narrower ("~", "~i") ones: after the words come "p_cnt" and that many "symbol offset pos
// source/target" pointers.
struct Neighbours {
  std::vector<std::size_t> broader;
  std::vector<std::size_t> narrower;
};

Neighbours neighbours_of(std::string_view line) {
  Neighbours found;
  std::vector<std::string_view> fields = words_of(line.substr(0, line.find(" | ")));
  if (fields.size() < 4) return found;
  std::size_t at = 4 + 2 * std::stoul(std::string(fields[3]), nullptr, 16);
  if (at >= fields.size()) return found;
  std::size_t pointers = std::stoul(std::string(fields[at]));
  auto same_file = [&](std::string_view pos) {
    char own = fields[2][0] == 's' ? 'a' : fields[2][0];
    char other = pos == "s" ? 'a' : pos[0];
    return own == other;
  };
  for (std::size_t p = 0; p < pointers && at + 4 * (p + 1) < fields.size(); ++p) {
    std::size_t first = at + 1 + 4 * p;  // symbol, offset, pos, source/target
    std::string_view symbol = fields[first];
    std::string_view pos = fields[first + 2];
    if (!same_file(pos)) continue;
    std::size_t offset = std::stoul(std::string(fields[first + 1]));
    if (symbol == "@" || symbol == "@i") found.broader.push_back(offset);
    if (symbol == "~" || symbol == "~i") found.narrower.push_back(offset);
  }
  return found;
}

// The narrower senses read for a neighbourhood: enough to name a sense's common kinds, few enough
// that a sense with hundreds of kinds ("person") does not match every gloss.
constexpr std::size_t kNarrowerRead = 24;

// The words of the broader synsets and the words and definitions of the narrower ones.
std::string neighbourhood_of(std::string_view data, std::string_view line) {
  Neighbours neighbours = neighbours_of(line);
  std::string text;
  auto read = [&](std::size_t offset, bool with_definition) {
    if (offset >= data.size()) return;
    std::size_t end = data.find('\n', offset);
    Synset synset = parse_synset(data.substr(offset, end - offset));
    for (const std::string& word : synset.words) text += word + "; ";
    if (with_definition) text += synset.definition + "; ";
  };
  for (std::size_t offset : neighbours.broader) read(offset, false);
  for (std::size_t i = 0; i < neighbours.narrower.size() && i < kNarrowerRead; ++i) {
    read(neighbours.narrower[i], true);
  }
  return text;
}

struct Draft {
  std::string lemma;               // as the index writes it: lower case, underscores
  long tagged = 0;                 // senses seen in the tagged corpus, all parts of speech
  bool common_noun = false;        // a noun synset spells the lemma in lower case
  long count = 0;                  // occurrences of all its senses in the tagged corpus
  std::vector<long> sense_counts;  // one per sense
  // spelling -> (occurrences of the senses spelled so, senses spelled so)
  std::map<std::string, std::pair<long, long>> spellings;
  std::vector<wire::DictionarySense> senses;
  std::vector<wire::DictionaryInflection> inflections;
};

wire::DictionarySense make_sense(const Synset& synset, const Draft& draft, const char* pos,
                                 const std::string& entry_key) {
  std::string key = entry_key + "/sense/" + std::to_string(draft.senses.size());
  wire::DictionarySense sense;
  sense.id = name_uuid(key);
  sense.pos = pos;
  if (auto names = zari::models::pos::get_part_of_speech("eng", pos)) {
    sense.pos_translations = {names->eng, names->jpn};
  }
  sense.definition = synset.definition;
  wire::DictionaryTranslationsValue synonyms;
  for (const std::string& word : synset.words) {
    if (lower_ascii(word) == lower_ascii(display_word(draft.lemma))) continue;
    synonyms.glosses.push_back(
        {name_uuid(key + "/gloss/" + std::to_string(synonyms.glosses.size())), {}, word});
  }
  if (!synonyms.glosses.empty()) sense.translations.emplace("eng", std::move(synonyms));
  for (std::size_t e = 0; e < synset.examples.size(); ++e) {
    std::string example_key = key + "/example/" + std::to_string(e);
    wire::DictionaryExample example;
    example.id = name_uuid(example_key);
    example.sentences.push_back({name_uuid(example_key + "/0"),
                                 wire::DictionaryExampleSentenceLang::Eng, synset.examples[e]});
    sense.examples.push_back(std::move(example));
  }
  return sense;
}

// The English words a form may be made of, and every verb lemma of the database.
struct FormWords {
  const WordList& words;
  WordList verb_lemmas;
};

std::vector<EnglishForm> forms_of(const Draft& draft, std::string_view part,
                                  const Exceptions& exceptions, const FormWords& known) {
  const WordList& words = known.words;
  if (part == "noun") {
    // A name ("Paris") has no plural; a word that is also a name ("china") has.
    if (!draft.common_noun) return {};
    return noun_forms(draft.lemma, exceptions, words);
  }
  if (part == "verb") return verb_forms(draft.lemma, exceptions, words, known.verb_lemmas);
  if (part == "adj") return adjective_forms(draft.lemma, exceptions, words);
  return {};
}

void add_inflections(Draft& draft, const PartOfSpeech& part, const Exceptions& exceptions,
                     const FormWords& known, const std::string& entry_key) {
  for (EnglishForm& found : forms_of(draft, part.file, exceptions, known)) {
    wire::DictionaryInflection inflection;
    inflection.id =
        name_uuid(entry_key + "/inflection/" + std::to_string(draft.inflections.size()));
    inflection.text = std::move(found.text);
    inflection.pos = part.name;
    inflection.form_sequence = zari::models::form::form_sequence("eng", found.form);
    inflection.form_translations.jpn =
        zari::models::form::form_translations("eng", found.form)["jpn"];
    inflection.form = std::move(found.form);
    draft.inflections.push_back(std::move(inflection));
  }
}

common::Time modification_time(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return common::Time{};
  return common::Time(std::chrono::seconds(info.st_mtime));
}

// The lemmas of an index file: the first word of each line after the licence header.
WordList lemmas_of(const std::string& index) {
  WordList lemmas;
  std::istringstream lines(index);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == ' ') continue;
    lemmas.insert(line.substr(0, line.find(' ')));
  }
  return lemmas;
}

// Ranks 1, 2, ... for every lemma: by its occurrences in the tagged corpus, then by how many of
// its senses were seen, then by how many senses it has, then by the lemma itself.
void assign_ranks(std::vector<Draft*>& drafts,
                  std::vector<wire::ModifiedDictionaryEntry>& entries) {
  std::vector<std::size_t> order(drafts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Draft& x = *drafts[a];
    const Draft& y = *drafts[b];
    if (x.count != y.count) return x.count > y.count;
    if (x.tagged != y.tagged) return x.tagged > y.tagged;
    if (x.sense_counts.size() != y.sense_counts.size()) {
      return x.sense_counts.size() > y.sense_counts.size();
    }
    return x.lemma < y.lemma;
  });
  std::int32_t rank = 0;
  for (std::size_t i : order) entries[i].frequency_rank = ++rank;
}

// "lemma pos sense" -> occurrences in the tagged corpus, from cntlist.rev ("sense_key sense_number
// tag_cnt", the key being "lemma%ss_type:..." with ss_type 1 noun, 2 verb, 3 and 5 adjective, 4
// adverb).
using SenseCounts = std::unordered_map<std::string, long>;

std::string sense_count_key(std::string_view lemma, std::string_view part, std::size_t number) {
  std::string key(lemma);
  key += ' ';
  key += part;
  key += ' ';
  key += std::to_string(number);
  return key;
}

SenseCounts parse_sense_counts(const std::string& text) {
  constexpr const char* kTypes[] = {"", "noun", "verb", "adj", "adv", "adj"};
  SenseCounts counts;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string_view> fields = words_of(line);
    if (fields.size() < 3) continue;
    std::size_t percent = fields[0].find('%');
    if (percent == std::string_view::npos || percent + 1 >= fields[0].size()) continue;
    int type = fields[0][percent + 1] - '0';
    if (type < 1 || type > 5) continue;
    std::size_t number = std::stoul(std::string(fields[1]));
    counts[sense_count_key(fields[0].substr(0, percent), kTypes[type], number)] +=
        std::stol(std::string(fields[2]));
  }
  return counts;
}

// Senses by their occurrences, the most frequent first across parts of speech; equal counts keep
// the database's order (noun, verb, adjective, adverb, each most frequent first).
void order_senses(Draft& draft) {
  std::vector<std::size_t> order(draft.senses.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return draft.sense_counts[a] > draft.sense_counts[b];
  });
  std::vector<wire::DictionarySense> senses;
  senses.reserve(order.size());
  for (std::size_t i : order) senses.push_back(std::move(draft.senses[i]));
  draft.senses = std::move(senses);
}

// The spelling of the lemma's most common use: the one whose senses occur most, then the one
// more senses use, then lower case before capitals.
std::string headword_of(const Draft& draft) {
  std::string best;
  std::pair<long, long> best_weight{-1, -1};
  for (const auto& [spelling, weight] : draft.spellings) {
    bool better = weight > best_weight ||
                  (weight == best_weight && lower_ascii(spelling) == spelling && best != spelling);
    if (better) {
      best = spelling;
      best_weight = weight;
    }
  }
  return best.empty() ? display_word(draft.lemma) : best;
}

}  // namespace

common::Result<std::vector<wire::ModifiedDictionaryEntry>> read_wordnet(
    const std::string& directory, const WordList& words, SenseNeighbourhoods* neighbourhoods) {
  NEMLO_TRY_ASSIGN(std::string counts_text, read_file(directory + "/cntlist.rev"));
  SenseCounts sense_counts = parse_sense_counts(counts_text);
  NEMLO_TRY_ASSIGN(std::string verb_index, read_file(directory + "/index.verb"));
  FormWords known{words, lemmas_of(verb_index)};
  std::map<std::string, Draft> drafts;
  std::vector<Draft*> order;
  for (const PartOfSpeech& part : kParts) {
    NEMLO_TRY_ASSIGN(std::string index, read_file(directory + "/index." + part.file));
    NEMLO_TRY_ASSIGN(std::string data, read_file(directory + "/data." + part.file));
    NEMLO_TRY_ASSIGN(std::string exc, read_file(directory + "/" + part.file + ".exc"));
    Exceptions exceptions = parse_exceptions(exc);
    std::istringstream lines(index);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] == ' ') continue;  // the licence header
      // "lemma pos synset_cnt p_cnt [ptr...] sense_cnt tagsense_cnt offset..."
      std::vector<std::string_view> fields = words_of(line);
      if (fields.size() < 6) continue;
      std::size_t synsets = std::stoul(std::string(fields[2]));
      std::size_t pointers = std::stoul(std::string(fields[3]));
      std::size_t tagged_at = 4 + pointers + 1;
      if (tagged_at + 1 + synsets > fields.size()) continue;
      std::string lemma(fields[0]);
      std::string key = "wordnet:" + lemma;
      auto [it, fresh] = drafts.try_emplace(lemma);
      Draft& draft = it->second;
      if (fresh) {
        draft.lemma = lemma;
        order.push_back(&draft);
      }
      draft.tagged += std::stol(std::string(fields[tagged_at]));
      for (std::size_t s = 0; s < synsets; ++s) {
        std::size_t offset = std::stoul(std::string(fields[tagged_at + 1 + s]));
        if (offset >= data.size()) continue;
        std::size_t end = data.find('\n', offset);
        std::string_view synset_line = std::string_view(data).substr(offset, end - offset);
        Synset synset = parse_synset(synset_line);
        if (std::string_view(part.file) == "noun" &&
            std::find(synset.words.begin(), synset.words.end(), display_word(lemma)) !=
                synset.words.end()) {
          draft.common_noun = true;
        }
        long count = 0;
        if (auto found = sense_counts.find(sense_count_key(lemma, part.file, s + 1));
            found != sense_counts.end()) {
          count = found->second;
        }
        for (const std::string& word : synset.words) {
          if (lower_ascii(word) != display_word(lemma)) continue;
          auto& weight = draft.spellings[word];
          weight.first += count;
          weight.second += 1;
          break;
        }
        draft.count += count;
        draft.sense_counts.push_back(count);
        draft.senses.push_back(make_sense(synset, draft, part.name, key));
        if (neighbourhoods) {
          neighbourhoods->emplace(draft.senses.back().id.to_string(),
                                  neighbourhood_of(data, synset_line));
        }
      }
      add_inflections(draft, part, exceptions, known, key);
    }
  }

  common::Time updated_at = modification_time(directory + "/data.noun");
  std::vector<wire::ModifiedDictionaryEntry> entries;
  entries.reserve(order.size());
  for (Draft* draft : order) {
    wire::ModifiedDictionaryEntry entry;
    entry.id = name_uuid("wordnet:" + draft->lemma);
    entry.lang = wire::ModifiedDictionaryEntryLang::Eng;
    order_senses(*draft);
    entry.headword = headword_of(*draft);
    entry.updated_at = updated_at;
    entry.senses = std::move(draft->senses);
    entry.inflections = std::move(draft->inflections);
    entries.push_back(std::move(entry));
  }
  assign_ranks(order, entries);
  return entries;
}

}  // namespace nemlo::dictionary

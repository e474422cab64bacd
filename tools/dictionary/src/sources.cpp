// Both Debian sources, read into one list of wire entries. Invariant: the edict reader runs on a
// thread of its own and touches nothing the English side does.
#include "sources.h"

#include <future>

#include "japanese_frequency.h"
#include "translations.h"
#include "wordnet.h"

namespace nemlo::dictionary {

common::Result<SourceData> read_sources(const SourcePaths& paths) {
  // The English and the Japanese sources are independent: the Japanese one is read on a thread of
  // its own meanwhile (its result, error included, comes back through the future).
  auto reading_edict = std::async(std::launch::async, [&paths] { return read_edict(paths.edict); });
  auto words = read_word_list(paths.words);
  if (!words) return std::move(words).error().context("reading the English word list");
  SenseNeighbourhoods neighbourhoods;
  auto english = read_wordnet(paths.wordnet, *words, &neighbourhoods);
  auto japanese = reading_edict.get();
  if (!english) return std::move(english).error().context("reading wordnet " + paths.wordnet);
  if (!japanese) return std::move(japanese).error().context("reading edict " + paths.edict);
  auto costs = read_word_costs(paths.ipadic);
  if (!costs) return std::move(costs).error().context("reading the Japanese word costs");
  rank_japanese(japanese->entries, *costs);
  std::size_t translations = add_japanese_translations(*english, japanese->entries, neighbourhoods);
  SourceData data;
  data.counts.edict = japanese->counts;
  data.counts.translations = translations;
  data.counts.english = english->size();
  data.counts.japanese = japanese->entries.size();
  data.entries = std::move(*english);
  data.entries.reserve(data.entries.size() + japanese->entries.size());
  for (auto& entry : japanese->entries) data.entries.push_back(std::move(entry));
  for (const auto& entry : data.entries) data.counts.inflections += entry.inflections.size();
  return data;
}

// The text has no line break at its end; the caller adds one if needed.
std::string describe(const SourceCounts& counts) {
  return "edict: " + std::to_string(counts.edict.lines) + " lines read, " +
         std::to_string(counts.edict.merged) + " merged into an earlier line's entry, " +
         std::to_string(counts.edict.kept) + " entries kept, " +
         std::to_string(counts.edict.skipped) + " lines without glosses; " +
         std::to_string(counts.english) + " English and " + std::to_string(counts.japanese) +
         " Japanese entries with " + std::to_string(counts.inflections) + " inflections; " +
         std::to_string(counts.translations) + " Japanese translations of English senses";
}

}  // namespace nemlo::dictionary

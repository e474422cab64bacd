// Japanese frequency ranks from the word costs and edict's common-word marks.
#include "japanese_frequency.h"

#include <gtest/gtest.h>

namespace {

namespace wire = darurored::api::types;
using nemlo::dictionary::read_word_costs;
using nemlo::dictionary::word_cost;

// Builds the least that ranking needs. Without a reading the pronunciation list stays empty, and a
// common word carries rank 1 as its mark, which several entries may share until ranking replaces
// it.
wire::ModifiedDictionaryEntry entry(const char* headword, std::optional<std::string> reading,
                                    bool common) {
  wire::ModifiedDictionaryEntry e;
  e.headword = headword;
  if (reading) {
    wire::DictionaryPronunciation pronunciation;
    pronunciation.reading = std::move(reading);
    e.pronunciations.push_back(std::move(pronunciation));
  }
  if (common) e.frequency_rank = 1;
  return e;
}

TEST(JapaneseFrequency, CostsOfWordsAndReadings) {
  // Small kana and ヴ are converted, while the middle dot, space and Latin letters pass through
  // unchanged.
  EXPECT_EQ(nemlo::dictionary::to_hiragana("ハシ・ヴァ abc"), "はし・ゔぁ abc");
  auto costs = read_word_costs(NEMLO_TEST_DATA_DIR "/ipadic");
  ASSERT_TRUE(costs.ok()) << costs.error().chain();
  struct Case {
    const char* headword;
    std::optional<std::string> reading;
    std::optional<int> cost;
  };
  // A reading that does not belong to the headword gives no cost, even when the headword has costs
  // under other readings, as 端 does for ばた.
  const Case cases[] = {
      {"橋", "はし", 2947},         {"端", "はな", 3135},  // one of several readings
      {"端", "たん", 3135},  // the suffix line's lower cost is left out
      {"端", "ばた", std::nullopt}, {"箸", "きょう", std::nullopt},
      {"みる", std::nullopt, 900},  // the dependent verb's cost is left out
  };
  for (const Case& c : cases) {
    EXPECT_EQ(word_cost(*costs, c.headword, c.reading), c.cost) << c.headword;
  }
  // A directory of another source's files is an error, not an empty cost table.
  EXPECT_FALSE(read_word_costs(NEMLO_TEST_DATA_DIR "/wordnet").ok());
}

TEST(JapaneseFrequency, CommonWordsFirstThenByCostThenByText) {
  auto costs = read_word_costs(NEMLO_TEST_DATA_DIR "/ipadic");
  ASSERT_TRUE(costs.ok());
  std::vector<wire::ModifiedDictionaryEntry> entries = {
      entry("箸", "はし", true),         entry("端", "はし", true),  entry("橋", "きょう", false),
      entry("梯", "はし", false),        entry("嘴", "はし", false), entry("橋", "はし", true),
      entry("みる", std::nullopt, false)};
  nemlo::dictionary::rank_japanese(entries, *costs);
  std::vector<std::string> ranked(entries.size());
  for (const auto& e : entries) {
    std::string name = e.headword;
    if (!e.pronunciations.empty()) name += "[" + *e.pronunciations[0].reading + "]";
    // Placing names by rank makes the order of the vector irrelevant. A rank outside 1 to 7
    // throws, and a duplicate leaves an empty slot that fails the comparison.
    ranked.at(static_cast<std::size_t>(*e.frequency_rank - 1)) = name;
  }
  // みる costs 900 against 2947 for 橋[はし], yet comes fourth because the three common words go first.
  EXPECT_EQ(ranked, (std::vector<std::string>{"橋[はし]", "端[はし]", "箸[はし]", "みる",
                                              "嘴[はし]", "梯[はし]", "橋[きょう]"}));
}

}  // namespace

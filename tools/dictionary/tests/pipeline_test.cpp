// The Debian sources read into wire entries, on small files in the sources' own formats.
#include <gtest/gtest.h>

#include <algorithm>

#include "edict.h"
#include "source_ids.h"
#include "wordnet.h"
#include "zari/models/form.h"

namespace {

namespace wire = darurored::api::types;
using nemlo::dictionary::read_edict;
using nemlo::dictionary::read_wordnet;

std::vector<std::string> glosses(const wire::DictionarySense& sense) {
  std::vector<std::string> texts;
  auto found = sense.translations.find("eng");
  if (found == sense.translations.end()) return texts;
  for (const auto& gloss : found->second.glosses) texts.push_back(gloss.text);
  return texts;
}

std::optional<std::string> qualifier(const wire::DictionarySense& sense) {
  const auto& value = sense.translations.at("eng");
  if (!value.qualifier) return std::nullopt;
  return value.qualifier->text;
}

TEST(DictionaryPipeline, EdictLinesBecomeJapaneseEntries) {
  auto read = read_edict(NEMLO_TEST_DATA_DIR "/edict");
  ASSERT_TRUE(read.ok()) << read.error().chain();
  const auto* entries = &read->entries;
  // The header gives none; the repeated line and the second 〆 line join the entries before them;
  // the two あら lines differ in part of speech and stay apart.
  ASSERT_EQ(entries->size(), 7u);
  EXPECT_EQ(read->counts.lines, 9u);
  EXPECT_EQ(read->counts.merged, 2u);
  EXPECT_EQ(read->counts.kept, 7u);

  const wire::ModifiedDictionaryEntry& shime = (*entries)[0];
  EXPECT_EQ(shime.headword, "〆");
  EXPECT_EQ(shime.lang, wire::ModifiedDictionaryEntryLang::Jpn);
  EXPECT_EQ(shime.updated_at, common::parse_rfc3339("2021-02-03T00:00:00Z").value());
  ASSERT_EQ(shime.pronunciations.size(), 1u);
  EXPECT_EQ(shime.pronunciations[0].reading, "しめ");
  ASSERT_EQ(shime.senses.size(), 4u);
  EXPECT_EQ(glosses(shime.senses[3]), (std::vector<std::string>{"closing"}));
  EXPECT_EQ(glosses(shime.senses[0]), (std::vector<std::string>{"tie up", "bind"}));
  EXPECT_EQ(glosses(shime.senses[1]), (std::vector<std::string>{"sum", "total amount"}));
  EXPECT_EQ(glosses(shime.senses[2]), (std::vector<std::string>{"judo choking"}));
  EXPECT_EQ(shime.senses[2].pos, "名詞");
  EXPECT_EQ(qualifier(shime.senses[2]), "MA");
  EXPECT_EQ(qualifier(shime.senses[0]), std::nullopt);
  EXPECT_EQ(shime.frequency_rank, std::nullopt);

  const wire::ModifiedDictionaryEntry& dokyun = (*entries)[1];
  EXPECT_EQ(dokyun.frequency_rank, 1);
  EXPECT_EQ(qualifier(dokyun.senses[0]), "ik, sl, derog");
  EXPECT_EQ(glosses(dokyun.senses[0]), (std::vector<std::string>{"dumb-ass"}));

  const wire::ModifiedDictionaryEntry& dispatch = (*entries)[2];
  EXPECT_TRUE(dispatch.pronunciations.empty());
  ASSERT_EQ(dispatch.senses.size(), 1u);
  EXPECT_EQ(dispatch.senses[0].pos, "名詞・する動詞");
  EXPECT_EQ(glosses(dispatch.senses[0]), (std::vector<std::string>{"dispatch", "despatch"}));

  const wire::ModifiedDictionaryEntry& sukoshi = (*entries)[3];
  ASSERT_EQ(sukoshi.senses.size(), 2u);
  EXPECT_EQ(sukoshi.senses[0].pos, "名詞・副詞");
  EXPECT_EQ(sukoshi.senses[1].pos, "名詞・副詞");  // carried over from the sense before
  EXPECT_EQ(glosses(sukoshi.senses[0]), (std::vector<std::string>{"(a) little", "few"}));
  EXPECT_EQ(qualifier(sukoshi.senses[1]), "uk");

  const wire::ModifiedDictionaryEntry& ara = (*entries)[4];
  const wire::ModifiedDictionaryEntry& ara_fish = (*entries)[5];
  EXPECT_EQ(ara.headword, "あら");
  EXPECT_EQ(ara_fish.headword, "あら");
  EXPECT_EQ(ara.senses.at(0).pos, "感動詞");
  EXPECT_EQ(glosses(ara_fish.senses.at(0)),
            (std::vector<std::string>{"saw-edged perch (Niphon spinosus)"}));
  EXPECT_NE(ara.id, ara_fish.id);

  // A verb carries its conjugations, each with its form names and kana reading; a noun none.
  EXPECT_TRUE(shime.inflections.empty());
  const wire::ModifiedDictionaryEntry& taberu = (*entries)[6];
  auto past = std::find_if(taberu.inflections.begin(), taberu.inflections.end(),
                           [](const auto& i) { return i.text == "食べた"; });
  ASSERT_NE(past, taberu.inflections.end());
  EXPECT_EQ(past->form, "過去形");
  EXPECT_EQ(past->form_sequence, 20);
  EXPECT_EQ(past->form_translations.eng, "past");
  EXPECT_EQ(past->pos, "動詞");
  EXPECT_EQ(past->polarity, wire::DictionaryInflectionPolarity::Positive);
  EXPECT_EQ(past->tone, wire::DictionaryInflectionTone::Plain);
  ASSERT_EQ(past->pronunciations.size(), 1u);
  EXPECT_EQ(past->pronunciations[0].reading, "たべた");

  // Ids depend on the headword and reading only, so a second conversion gives the same ones.
  EXPECT_EQ(shime.id, nemlo::dictionary::name_uuid("edict:〆[しめ]"));
  EXPECT_NE(shime.senses[0].id, shime.senses[1].id);
}

TEST(DictionaryPipeline, WordnetLemmasBecomeEnglishEntries) {
  auto words = nemlo::dictionary::read_word_list(NEMLO_TEST_DATA_DIR "/words");
  ASSERT_TRUE(words.ok()) << words.error().chain();
  nemlo::dictionary::SenseNeighbourhoods neighbourhoods;
  auto entries = read_wordnet(NEMLO_TEST_DATA_DIR "/wordnet", *words, &neighbourhoods);
  ASSERT_TRUE(entries.ok()) << entries.error().chain();
  std::map<std::string, const wire::ModifiedDictionaryEntry*> by_headword;
  for (const auto& entry : *entries) by_headword[entry.headword] = &entry;
  ASSERT_EQ(by_headword.size(), 7u);
  ASSERT_TRUE(by_headword.contains("Abraham Lincoln"));

  const wire::ModifiedDictionaryEntry& dog = *by_headword.at("dog");
  ASSERT_EQ(dog.senses.size(), 2u);  // a noun and a verb sense in one entry
  EXPECT_EQ(dog.senses[0].pos, "noun");
  EXPECT_EQ(dog.senses[0].definition, "a member of the genus Canis; occurs in many breeds");
  ASSERT_EQ(dog.senses[0].examples.size(), 1u);
  EXPECT_EQ(dog.senses[0].examples[0].sentences[0].text, "the dog barked all night");
  EXPECT_EQ(glosses(dog.senses[0]), (std::vector<std::string>{"domestic dog", "Canis familiaris"}));
  EXPECT_EQ(dog.senses[1].pos, "verb");
  EXPECT_EQ(glosses(dog.senses[1]), (std::vector<std::string>{"chase", "chase after"}));
  // A sense's neighbourhood names the narrower synsets it points to, with their definitions.
  EXPECT_EQ(neighbourhoods.at(dog.senses[0].id.to_string()), "puppy; a young dog; ");
  EXPECT_EQ(neighbourhoods.at(dog.senses[1].id.to_string()), "");

  std::map<std::string, std::string> forms;
  for (const auto& inflection : by_headword.at("go")->inflections) {
    forms[inflection.text] = inflection.form;
    EXPECT_EQ(inflection.form_sequence, zari::models::form::form_sequence("eng", inflection.form));
  }
  EXPECT_EQ(forms, (std::map<std::string, std::string>{{"went", "past tense"},
                                                       {"gone", "past participle"},
                                                       {"goes", "third-person present"},
                                                       {"going", "present participle"}}));
  forms.clear();
  for (const auto& inflection : by_headword.at("good")->inflections)
    forms[inflection.text] = inflection.form;
  EXPECT_EQ(forms, (std::map<std::string, std::string>{{"best", "superlative"},
                                                       {"better", "comparative"}}));
  EXPECT_EQ(by_headword.at("goose")->inflections.at(0).form, "plural");
  EXPECT_EQ(by_headword.at("beautiful")->senses.at(0).pos, "adjective");

  // The headword is spelled as the most frequent sense spells it, not as the first noun does, and
  // the senses run from the most frequent, across parts of speech.
  ASSERT_FALSE(by_headword.contains("Be"));
  const wire::ModifiedDictionaryEntry& be = *by_headword.at("be");
  ASSERT_EQ(be.senses.size(), 2u);
  EXPECT_EQ(be.senses[0].pos, "verb");
  EXPECT_EQ(be.senses[1].pos, "noun");
  EXPECT_TRUE(be.inflections.size() > 0u);

  // Ranks follow the corpus counts of cntlist.rev summed over senses (be 10742, dog 42 + 2, go
  // 20, good 3); lemmas never seen follow in the order of their lemmas.
  std::vector<std::string> ranked(by_headword.size());
  for (const auto& [headword, entry] : by_headword) {
    ASSERT_TRUE(entry->frequency_rank.has_value()) << headword;
    ranked.at(static_cast<std::size_t>(*entry->frequency_rank - 1)) = headword;
  }
  EXPECT_EQ(ranked, (std::vector<std::string>{"be", "dog", "go", "good", "Abraham Lincoln",
                                              "beautiful", "goose"}));
}

}  // namespace

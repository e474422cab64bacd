// English-Japanese translations taken from the Japanese entries' English glosses.
#include "translations.h"

#include <gtest/gtest.h>

#include "source_ids.h"

namespace {

namespace wire = darurored::api::types;
using nemlo::dictionary::name_uuid;

// Builds an English or a Japanese sense, as the part of speech and the caller's entry decide. The
// glosses are English in both cases; the Japanese ones are what the tests expect to be added.
wire::DictionarySense sense(const char* pos, std::vector<std::string> english_glosses = {},
                            std::string definition = {}) {
  wire::DictionarySense s;
  // The id is made from the part of speech, the number of glosses and the definition, not from the
  // gloss texts. Two senses alike in those three get the same name, "sense/noun0/" for instance,
  // so a test that looks senses up by id must give them different definitions. This has to run
  // before the definition is moved away below.
  s.id = name_uuid(std::string("sense/") + pos + std::to_string(english_glosses.size()) + "/" +
                   definition);
  s.pos = pos;
  s.definition = std::move(definition);
  // Without glosses the sense has no "eng" key at all, rather than a key with an empty list.
  if (!english_glosses.empty()) {
    wire::DictionaryTranslationsValue value;
    // The empty braces leave the members before the text at their defaults. The strings can be
    // moved out because the vector was taken by value.
    for (std::string& text : english_glosses) value.glosses.push_back({{}, {}, std::move(text)});
    s.translations.emplace("eng", std::move(value));
  }
  return s;
}

wire::ModifiedDictionaryEntry english(const char* headword,
                                      std::vector<wire::DictionarySense> senses) {
  wire::ModifiedDictionaryEntry e;
  e.headword = headword;
  e.senses = std::move(senses);
  return e;
}

// A lower rank means a commoner word. Passing nullopt as the reading, as for words written in
// kana, leaves the pronunciations empty instead of adding one without a reading.
wire::ModifiedDictionaryEntry japanese(const char* headword, std::optional<std::string> reading,
                                       int rank, std::vector<wire::DictionarySense> senses) {
  wire::ModifiedDictionaryEntry e;
  e.headword = headword;
  e.frequency_rank = rank;
  if (reading) {
    wire::DictionaryPronunciation pronunciation;
    pronunciation.reading = std::move(reading);
    e.pronunciations.push_back(std::move(pronunciation));
  }
  e.senses = std::move(senses);
  return e;
}

// "text[reading]" of each Japanese gloss of a sense, in order.
std::vector<std::string> translations(const wire::DictionarySense& s) {
  std::vector<std::string> out;
  auto found = s.translations.find("jpn");
  // A sense that was given nothing yields an empty list, which is what the tests compare with for
  // senses that must stay untouched.
  if (found == s.translations.end()) return out;
  for (const auto& gloss : found->second.glosses) {
    // Just the first reading is shown, as in 橋[はし]; a gloss without readings is the bare text, as
    // in アイスクリーム.
    out.push_back(gloss.text + (gloss.readings.empty() ? "" : "[" + gloss.readings[0] + "]"));
  }
  return out;
}

TEST(Translations, EnglishEntriesTakeTheJapaneseEntriesNamingThemCommonestFirst) {
  std::vector<wire::ModifiedDictionaryEntry> en = {
      english("eat", {sense("verb")}),
      english("bridge", {sense("noun"), sense("verb")}),
      english("high", {sense("noun"), sense("adjective")}),
      english("Ice Cream", {sense("noun")}),
  };
  // The ranks are out of list order so that sorting shows. 食べ物 has the best rank but must not
  // appear, since "something to eat" merely contains the word "eat".
  std::vector<wire::ModifiedDictionaryEntry> ja = {
      japanese("食う", "くう", 9, {sense("動詞", {"to eat"})}),
      japanese("食べる", "たべる", 2, {sense("動詞", {"to eat", "to live on (e.g. a salary)"})}),
      japanese("橋", "はし", 5, {sense("名詞", {"bridge"})}),
      japanese("跨ぐ", "またぐ", 7, {sense("動詞", {"to bridge"})}),
      japanese("高い", "たかい", 3, {sense("形容詞", {"high", "tall"})}),
      japanese("アイスクリーム", std::nullopt, 4, {sense("名詞", {"ice cream (dessert)"})}),
      japanese("食べ物", "たべもの", 1, {sense("名詞", {"something to eat"})}),
  };
  // Fills the English entries in place. The six are two for "eat", one for each sense of "bridge",
  // one for the adjective "high" and one for "Ice Cream".
  std::size_t added = nemlo::dictionary::add_japanese_translations(en, ja);
  EXPECT_EQ(added, 6u);
  EXPECT_EQ(translations(en[0].senses[0]),
            (std::vector<std::string>{"食べる[たべる]", "食う[くう]"}));
  // The part of speech picks the sense: 名詞 goes to the noun, and 動詞 with "to bridge" goes to the
  // verb.
  EXPECT_EQ(translations(en[1].senses[0]), (std::vector<std::string>{"橋[はし]"}));
  EXPECT_EQ(translations(en[1].senses[1]), (std::vector<std::string>{"跨ぐ[またぐ]"}));
  EXPECT_EQ(translations(en[2].senses[0]), (std::vector<std::string>{}));
  EXPECT_EQ(translations(en[2].senses[1]), (std::vector<std::string>{"高い[たかい]"}));
  // The gloss "ice cream (dessert)" finds the headword "Ice Cream" despite the different case and
  // the note in brackets.
  EXPECT_EQ(translations(en[3].senses[0]), (std::vector<std::string>{"アイスクリーム"}));
  EXPECT_NE(en[0].senses[0].translations.at("jpn").glosses[0].id,
            en[0].senses[0].translations.at("jpn").glosses[1].id);
}

// Each gloss goes under the English sense that its notes and sibling glosses name; glosses that
// tell no sense follow the told ones in the first sense, and spellings of one word are listed once.
TEST(Translations, GlossesGoUnderTheSenseTheyTranslate) {
  std::vector<wire::ModifiedDictionaryEntry> en = {
      english("dog", {sense("noun", {"domestic dog", "Canis familiaris"},
                            "a member of the genus Canis; occurs in many breeds"),
                      sense("verb", {"chase"}, "go after with the intent to catch"),
                      sense("noun", {"frump"}, "a dull unattractive unpleasant girl or woman")}),
      english("look up", {sense("verb", {"consult", "refer"}, "seek information from")}),
  };
  // イヌ repeats the gloss of 犬 and sounds the same, and 曳く shares both reading and glosses with 引く.
  // In both pairs the spelling with the lower rank number is the one kept.
  std::vector<wire::ModifiedDictionaryEntry> ja = {
      japanese("ワンコ", std::nullopt, 1, {sense("名詞", {"dog", "doggy", "bow-wow"})}),
      japanese("すべた", std::nullopt, 2, {sense("名詞", {"bitch", "ugly woman", "dog"})}),
      japanese("犬", "いぬ", 3,
               {sense("名詞", {"dog (Canis (lupus) familiaris)"}), sense("名詞", {"spy"})}),
      japanese("ドッグ", std::nullopt, 4, {sense("名詞", {"dog"})}),
      japanese("イヌ", std::nullopt, 5, {sense("名詞", {"dog (Canis (lupus) familiaris)"})}),
      japanese("調べる", "しらべる", 6, {sense("動詞", {"to examine", "to look up"})}),
      japanese("引く", "ひく", 7, {sense("動詞", {"to look up (in a dictionary)", "to consult"})}),
      japanese("曳く", "ひく", 8, {sense("動詞", {"to look up (in a dictionary)", "to consult"})}),
  };
  nemlo::dictionary::add_japanese_translations(en, ja);
  // 犬 comes first because its note names "Canis familiaris". ドッグ at rank 4 precedes ワンコ at rank 1,
  // so rank alone does not order the glosses that tell no sense.
  EXPECT_EQ(translations(en[0].senses[0]),
            (std::vector<std::string>{"犬[いぬ]", "ドッグ", "ワンコ"}));
  EXPECT_EQ(translations(en[0].senses[1]), (std::vector<std::string>{}));
  // The sibling gloss "ugly woman" shares "woman" with this sense's definition, which draws すべた
  // here and away from the first sense.
  EXPECT_EQ(translations(en[0].senses[2]), (std::vector<std::string>{"すべた"}));
  // With one sense there is nothing to tell apart: commonest first.
  EXPECT_EQ(translations(en[1].senses[0]),
            (std::vector<std::string>{"調べる[しらべる]", "引く[ひく]"}));
}

// A sense is also known by its neighbourhood: "parliament" names no word of the assembly's own
// definition, only of the narrower senses around it.
TEST(Translations, NeighbourhoodsTellSensesApart) {
  // Each call builds fresh entries, because the function under test writes into the ones it is
  // given and the second run must not see the first run's translations.
  auto entries = [] {
    return std::vector<wire::ModifiedDictionaryEntry>{
        english("house", {sense("noun", {}, "a dwelling that serves as living quarters"),
                          sense("noun", {}, "an official assembly having legislative powers")})};
  };
  std::vector<wire::ModifiedDictionaryEntry> ja = {
      japanese("議院", "ぎいん", 1, {sense("名詞", {"house (of parliament, etc.)", "chamber"})}),
  };
  std::vector<wire::ModifiedDictionaryEntry> alone = entries();
  nemlo::dictionary::add_japanese_translations(alone, ja);
  // Neither "parliament" nor "chamber" occurs in the two definitions, so the word falls back to
  // the first sense.
  EXPECT_EQ(translations(alone[0].senses[0]), (std::vector<std::string>{"議院[ぎいん]"}));

  std::vector<wire::ModifiedDictionaryEntry> known = entries();
  // Neighbourhoods are keyed by the sense's id as a string. The two definitions differ, so the key
  // belongs to the assembly sense alone, and its text supplies the "parliament" that the gloss
  // note mentions.
  nemlo::dictionary::SenseNeighbourhoods neighbourhoods = {
      {known[0].senses[1].id.to_string(),
       "House of Commons; the lower house of the British parliament; "}};
  nemlo::dictionary::add_japanese_translations(known, ja, neighbourhoods);
  EXPECT_EQ(translations(known[0].senses[0]), (std::vector<std::string>{}));
  EXPECT_EQ(translations(known[0].senses[1]), (std::vector<std::string>{"議院[ぎいん]"}));
}

}  // namespace

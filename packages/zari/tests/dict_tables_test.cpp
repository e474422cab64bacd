// Part-of-speech and inflection-form names in both languages.
#include <gtest/gtest.h>

#include "zari/models/form.h"
#include "zari/models/pos.h"

namespace {

using zari::models::form::form_sequence;
using zari::models::form::form_translations;
using zari::models::pos::get_part_of_speech;
using Names = std::map<std::string, std::optional<std::string>>;

// Looks names up in the built-in part-of-speech and inflection-form tables and compares the
// answers with fixed cases. Both lookups take a language code and a name in that language. A part
// of speech that isn't found gives no value, while an unknown form still gives a sort number and a
// translation map, so the two tests check failure in different ways.
TEST(DictPartOfSpeech, LooksUpEitherLanguageExactly) {
  struct Case {
    const char* lang;
    const char* name;
    std::optional<std::string> eng;
    std::optional<std::string> jpn;
    bool found;
  };
  // A name must match byte for byte in the language asked for: "Noun" and " noun" miss, "noun"
  // misses under "jpn", and the code "ENG" is not "eng".
  const Case cases[] = {
      {"eng", "noun", "noun", "名詞", true},
      {"jpn", "名詞", "noun", "名詞", true},
      {"eng", "auxiliary verb", "auxiliary verb", "助動詞", true},
      {"eng", "auxiliary", "auxiliary", "補助", true},
      {"jpn", "名詞・形容動詞・する動詞", "noun / na-adjective / suru verb",
       "名詞・形容動詞・する動詞", true},
      {"eng", "Noun", {}, {}, false},
      {"eng", " noun", {}, {}, false},
      {"jpn", "noun", {}, {}, false},
      {"fra", "noun", {}, {}, false},
      {"ENG", "noun", {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + "/" + c.name);
    auto pos = get_part_of_speech(c.lang, c.name);
    ASSERT_EQ(pos.has_value(), c.found);
    // A miss ends here, because the checks below dereference the optional.
    if (!c.found) continue;
    EXPECT_EQ(pos->lang, c.lang);
    EXPECT_EQ(pos->pos, c.name);
    EXPECT_EQ(pos->eng, c.eng);
    EXPECT_EQ(pos->jpn, c.jpn);
  }
}

TEST(DictInflectionForms, SequenceAndOtherLanguageName) {
  struct Case {
    const char* lang;
    const char* form;
    std::int32_t sequence;
    Names names;
  };
  // An unknown form sorts last with 1,000,000. Its map still holds the other language's key,
  // without a value; an unknown language such as "fra" gives an empty map.
  const Case cases[] = {
      {"eng", "past tense", 10, {{"jpn", "過去形"}}},
      {"eng", "plural", 50, {{"jpn", "複数形"}}},
      {"eng", "superlative", 70, {{"jpn", "最上級"}}},
      {"jpn", "現在形", 10, {{"eng", "present"}}},
      {"jpn", "ねば形", 180, {{"eng", "negative conditional (-neba)"}}},
      {"eng", "gerund", 1'000'000, {{"jpn", std::nullopt}}},
      {"eng", "過去形", 1'000'000, {{"jpn", std::nullopt}}},
      {"jpn", "plural", 1'000'000, {{"eng", std::nullopt}}},
      {"fra", "plural", 1'000'000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + "/" + c.form);
    EXPECT_EQ(form_sequence(c.lang, c.form), c.sequence);
    EXPECT_EQ(form_translations(c.lang, c.form), c.names);
  }
  // Adding or removing a form changes these sizes. An unknown language gives a null pointer, so
  // callers must check before dereferencing.
  EXPECT_EQ(zari::models::form::form_map("eng")->size(), 7u);
  EXPECT_EQ(zari::models::form::form_map("jpn")->size(), 18u);
  EXPECT_EQ(zari::models::form::form_map("deu"), nullptr);
}

}  // namespace

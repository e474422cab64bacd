// Entry views: numbering by position, names from the built-in tables, rebuilt sound URLs and the
// exact JSON the interface reads.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <utility>

#include "dict_fixtures.h"
#include "nemlo/build_settings.h"
#include "zari/models/entry.h"
#include "zari/models/sound.h"

namespace {

using namespace dict_test;
using zari::models::entry::ZariEntry;

// Builds a wire entry with nearly every optional part filled, turns it into a view and compares
// the JSON with a stored text. Some wire values are deliberately wrong, so a view that copies them
// instead of using the built-in tables or rebuilding the URL shows up in the comparison. The other
// tests cover the URL builder alone, conversion by move against conversion by copy, and Japanese
// or empty data.
wire::ModifiedDictionaryEntry rich_english_entry() {
  wire::ModifiedDictionaryEntry e = entry(7, wire::ModifiedDictionaryEntryLang::Eng, "goose", 12);
  e.senses.clear();
  e.senses.push_back(sense("noun", "a web-footed bird", {"gander", "fowl"}, 1));
  wire::DictionarySense second = sense("gerund", "a silly person", {"fool", "simpleton"}, 2);
  second.homograph = 1;
  second.pos_translations.jpn = "wire value that is ignored";
  second.translations["eng"].qualifier =
      wire::DictionaryTranslationsValueQualifier{uuid(9), "informal"};
  wire::DictionaryExample example;
  example.id = uuid(3, 5);
  example.sentences = {{uuid(4, 5), wire::DictionaryExampleSentenceLang::Eng, "Don't be a goose."},
                       {uuid(5, 5), wire::DictionaryExampleSentenceLang::Jpn, "ばかを言うな。"}};
  second.examples.push_back(example);
  e.senses.push_back(second);

  wire::DictionaryInflection plural = inflection("plural", "geese");
  // The table gives "plural" the number 50, so a 7 in the view would mean that the wire number was
  // copied.
  plural.form_sequence = 7;
  plural.form_translations.jpn = "wire value that is ignored";
  plural.pos = "noun";
  plural.polarity = wire::DictionaryInflectionPolarity::Negative;
  plural.pronunciations.push_back({});
  plural.pronunciations[0].ipa = "ɡiːs";
  plural.pronunciations[0].sounds.push_back(
      {wire::DictionaryInflectionSoundAlphabet::Ipa, wire::DictionaryInflectionSoundGender::Female,
       uuid(6), "geese.mp3", "https://elsewhere.example/x.mp3", "Joanna"});
  e.inflections = {plural, inflection("gerund", "goosing")};

  wire::DictionaryPronunciation bare = reading(std::nullopt);
  wire::DictionaryPronunciation full;
  full.homograph = 1;
  full.ipa = "ɡuːs";
  full.dialect = wire::DictionaryPronunciationDialect::AmE;
  full.accent = 2;
  // The key holds characters that need escaping: under the rules tested below, its path becomes
  // /en/goose%3Fx%231%20a.mp3. The elsewhere.example address must not reach the view.
  full.sounds.push_back({wire::DictionarySoundAlphabet::Phonetic, wire::DictionarySoundGender::Male,
                         uuid(8), "en/goose?x#1 a.mp3", "https://elsewhere.example/y.mp3",
                         "Matthew"});
  e.pronunciations = {bare, full};
  return e;
}

std::string read_file(const std::string& path) {
  // A file that can't be opened gives an empty string, not an error here; the JSON parse in the
  // caller then throws and the test fails.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SoundUrl, KeepsFoldersEscapesEachSegmentAndRefusesDotSegments) {
  const std::string base(nemlo::build::kFilesBaseUrl);
  struct Case {
    const char* key;
    std::string url;  // empty: refused
  };
  // Slashes separate segments and stay, while the bytes inside a segment are escaped: 猫 is three
  // UTF-8 bytes and becomes %E7%8C%AB. A percent sign is escaped too, so "%2F" turns into "%252F"
  // and can't become a separator when decoded. An empty, "." or ".." segment refuses the whole
  // key, which covers a leading, doubled or trailing slash and the empty key.
  for (const Case& c : {
           Case{"a1b2.mp3", base + "/a1b2.mp3"},
           Case{"eng/f/neko.mp3", base + "/eng/f/neko.mp3"},
           Case{"jpn/猫 1?.mp3", base + "/jpn/%E7%8C%AB%201%3F.mp3"},
           Case{"a%2Fb#c", base + "/a%252Fb%23c"},
           Case{"../secret", ""},
           Case{"eng/./x.mp3", ""},
           Case{"eng//x.mp3", ""},
           Case{"/x.mp3", ""},
           Case{"eng/", ""},
           Case{"", ""},
       }) {
    EXPECT_EQ(zari::models::sound::sound_url(c.key), c.url) << c.key;
  }
}

TEST(DictEntryViews, JsonOfARichEntryIsExactlyTheInterfaceForm) {
  nlohmann::ordered_json json = ZariEntry::from_wire(rich_english_entry());
  // The expected text names the development file-storage URL; replace it with this build's.
  std::string expected = read_file(NEMLO_TEST_DATA_DIR "/dict/goose_view.json");
  const std::string placeholder = "FILES";
  // Each search starts again from the beginning, so the loop ends only while the base URL does not
  // itself contain the placeholder.
  for (auto at = expected.find(placeholder); at != std::string::npos;
       at = expected.find(placeholder)) {
    expected.replace(at, placeholder.size(), nemlo::build::kFilesBaseUrl);
  }
  // Parsing and dumping the expected text evens out its whitespace, but ordered_json keeps the key
  // order, so a reordered field fails the test.
  EXPECT_EQ(json.dump(2), nlohmann::ordered_json::parse(expected).dump(2));
}

TEST(DictEntryViews, MovingTheWireEntryGivesTheSameViewAsReadingIt) {
  const wire::ModifiedDictionaryEntry kept = rich_english_entry();
  // The copy is what gets moved from; the original stays intact for the second conversion.
  wire::ModifiedDictionaryEntry moved = kept;
  EXPECT_EQ(ZariEntry::from_wire(std::move(moved)), ZariEntry::from_wire(kept));
}

TEST(DictEntryViews, JapaneseNamesAndEmptyLists) {
  wire::ModifiedDictionaryEntry e = entry(1, wire::ModifiedDictionaryEntryLang::Jpn, "猫");
  e.senses[0].pos = "名詞";
  e.senses.push_back(sense("unknown pos", "", {}));
  // "past" is not a form name in the Japanese table, so it must fall back to 1,000,000, while
  // "ねば形" gets 180.
  e.inflections = {inflection("ねば形", "猫ねば"), inflection("past", "x")};
  ZariEntry view = ZariEntry::from_wire(e);
  using Names = std::map<std::string, std::optional<std::string>>;
  // The map names only the other language. An unknown part of speech keeps the "eng" key with no
  // value instead of dropping it.
  EXPECT_EQ(view.senses[0].pos_translations, (Names{{"eng", "noun"}}));
  EXPECT_EQ(view.senses[1].pos_translations, (Names{{"eng", std::nullopt}}));
  EXPECT_EQ(view.inflections[0].form_sequence, 180);
  EXPECT_EQ(view.inflections[0].form_translations,
            (Names{{"eng", "negative conditional (-neba)"}}));
  EXPECT_EQ(view.inflections[1].form_sequence, 1'000'000);

  nlohmann::ordered_json empty =
      ZariEntry::from_wire(entry(2, wire::ModifiedDictionaryEntryLang::Jpn, "犬"));
  // Absent data keeps its key in the JSON: a missing card is null and an empty list is [], so the
  // reader need not handle missing fields.
  EXPECT_TRUE(empty["card"].is_null());
  EXPECT_EQ(empty["inflections"], nlohmann::ordered_json::array());
  EXPECT_EQ(empty["pronunciations"], nlohmann::ordered_json::array());
  EXPECT_EQ(empty["senses"][0]["examples"], nlohmann::ordered_json::array());
}

}  // namespace

// Record-specific behaviour: the departures of the label records and of gloss readings, the
// translations map, required members of each record, the entry records and the modified-entries
// page with its entry texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cipher_utils/cipher.h"
#include "common/base64.h"
#include "darurored/api/types/dictionary_codec.h"
#include "wire_test_helpers.h"

namespace darurored::wire {
namespace {

using namespace types;  // NOLINT(google-build-using-namespace): the records under test
using testing::outcome;
using testing::written;

// Pins down how single records are read from JSON and written back, including the exact wording of
// errors. Most tests are tables of input and expected text run through two helpers: written gives
// the JSON written back or the message, outcome gives "ok" or the message. Records may arrive as
// objects or as arrays in declared member order, and both forms are covered. The last test goes
// through encryption and base64 as well, and there messages are compared with their position
// included.
constexpr const char* kId = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
// Must stay above kEntryTail, which is built from it: strings at namespace scope are initialised
// in the order they are defined.
const std::string kQuotedId = std::string("\"") + kId + "\"";

struct Case {
  const char* name;
  std::string json;
  std::string expected;  // what written<T> gives: the JSON written back, or the message
};

// T cannot be deduced, so callers name the record. EXPECT lets the remaining cases run after a
// mismatch, and the case name tells which one failed.
template <class T>
void check_written(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(written<T>(c.json), c.expected) << c.name << ": " << c.json;
  }
}

TEST(WireRecords, LabelRecordsLeaveOutNamesThatAreNone) {
  // Output has eng before jpn whatever the input order, and a null label is dropped like an absent
  // one. In array form the first place is eng and the second jpn; both may be missing, but a third
  // element is an error. A repeated member is refused even when its first value was null.
  const std::vector<Case> cases = {
      {"no members", "{}", "{}"},
      {"null label", R"({"eng":null,"jpn":"名詞"})", R"({"jpn":"名詞"})"},
      {"both, backwards", R"({"jpn":"b","eng":"a"})", R"({"eng":"a","jpn":"b"})"},
      {"unknown member", R"({"spa":"x","eng":"a"})", R"({"eng":"a"})"},
      {"array of none", "[]", "{}"},
      {"array of one", R"(["a"])", R"({"eng":"a"})"},
      {"array of two", R"([null,"b"])", R"({"jpn":"b"})"},
      {"array of three", R"(["a","b","c"])", "trailing characters"},
      {"duplicate after null", R"({"eng":null,"eng":"a"})", "duplicate field `eng`"},
      {"number label", R"({"eng":1})", "invalid type: integer `1`, expected a string"},
  };
  check_written<DictionarySensePosTranslations>(cases);
  check_written<DictionaryInflectionFormTranslations>(cases);
  // A label inside the record may be null, but the record itself may not.
  EXPECT_EQ(outcome<DictionaryInflectionFormTranslations>("null"),
            "invalid type: null, expected struct DictionaryInflectionFormTranslations");
}

TEST(WireRecords, GlossReadingsDefaultToEmptyAndAreLeftOutEmpty) {
  const std::string id = kQuotedId;
  // Only an absent readings member takes the empty default; null is refused. The default applies
  // in array form too, which explains the length reported for an array holding just the id: id is
  // read, readings is defaulted, and text is found missing at index 2, hence "invalid length 2".
  check_written<DictionaryTranslationsValueGlossesItem>({
      {"absent", R"({"text":"t","id":)" + id + "}", R"({"id":)" + id + R"(,"text":"t"})"},
      {"empty", R"({"id":)" + id + R"(,"readings":[],"text":"t"})",
       R"({"id":)" + id + R"(,"text":"t"})"},
      {"kept in order", R"({"text":"t","readings":["b","a"],"id":)" + id + "}",
       R"({"id":)" + id + R"(,"readings":["b","a"],"text":"t"})"},
      {"null", R"({"id":)" + id + R"(,"readings":null,"text":"t"})",
       "invalid type: null, expected a sequence"},
      {"string", R"({"id":)" + id + R"(,"readings":"a","text":"t"})",
       "invalid type: string \"a\", expected a sequence"},
      {"array form, full", "[" + id + R"(,["r"],"t"])",
       R"({"id":)" + id + R"(,"readings":["r"],"text":"t"})"},
      {"array form ending after id", "[" + id + "]",
       "invalid length 2, expected struct DictionaryTranslationsValueGlossesItem with 3 elements"},
      {"array form empty", "[]",
       "invalid length 0, expected struct DictionaryTranslationsValueGlossesItem with 3 elements"},
      {"missing text", R"({"id":)" + id + "}", "missing field `text`"},
  });
}

TEST(WireRecords, TranslationsMap) {
  const std::string gloss = R"({"id":)" + kQuotedId + R"(,"text":"g"})";
  // Ends right after the translations key, so each case adds the map's value and then the brace
  // that closes the sense. Members stand in written order, which lets the same head serve as input
  // and as expected output.
  const std::string sense_head = R"({"definition":"d","examples":[],"homograph":1,"id":)" +
                                 kQuotedId + R"(,"pos":"n","pos_translations":{},"translations":)";
  // Map names behave differently from record members: they are written sorted, so eng precedes
  // jpn, a repeated name keeps its last value instead of failing, and the empty name is allowed.
  // An escaped é is written as the plain character while the line break stays escaped. Cases that
  // fail inside the map may leave their braces unclosed, since reading stops at the first error.
  check_written<DictionarySense>({
      {"empty map", sense_head + "{}}", sense_head + "{}}"},
      {"qualifier absent or null is written null",
       sense_head + R"({"jpn":{"glosses":[]},"eng":{"qualifier":null,"glosses":[)" + gloss + "]}}}",
       sense_head + R"({"eng":{"glosses":[)" + gloss +
           R"(],"qualifier":null},"jpn":{"glosses":[],"qualifier":null}}})"},
      {"repeated name keeps the last",
       sense_head + R"({"eng":{"glosses":[)" + gloss + R"(]},"eng":{"glosses":[]}}})",
       sense_head + R"({"eng":{"glosses":[],"qualifier":null}}})"},
      {"any name", sense_head + R"({"":{"glosses":[]},"\u00e9\n":{"glosses":[]}}})",
       sense_head +
           R"({"":{"glosses":[],"qualifier":null},"é\n":{"glosses":[],"qualifier":null}}})"},
      {"array for map", sense_head + "[]}", "invalid type: sequence, expected a map"},
      {"null for map", sense_head + "null}", "invalid type: null, expected a map"},
      {"value not a record", sense_head + R"({"eng":[]})",
       "invalid length 0, expected struct DictionaryTranslationsValue with 2 elements"},
      {"value a string", sense_head + R"({"eng":"x"}})",
       "invalid type: string \"x\", expected struct DictionaryTranslationsValue"},
      {"glosses missing", sense_head + R"({"eng":{}}})", "missing field `glosses`"},
      {"pos_translations null",
       R"({"definition":"d","examples":[],"homograph":1,"id":)" + kQuotedId +
           R"(,"pos":"n","pos_translations":null,"translations":{}})",
       "invalid type: null, expected struct DictionarySensePosTranslations"},
      {"six-element array", R"(["d",[],1,)" + kQuotedId + R"(,"n",{}])",
       "invalid length 6, expected struct DictionarySense with 7 elements"},
  });
  // 2147483648 is one more than the largest i32. The other members are missing too, but a bad
  // value is reported as soon as it is read, before missing members are looked for.
  EXPECT_EQ(outcome<DictionarySense>(R"({"homograph":2147483648})"),
            "invalid value: integer `2147483648`, expected i32");
}

TEST(WireRecords, RequiredMembersAreNamedInDeclaredOrder) {
  const std::string sound_base = R"("id":)" + kQuotedId + R"(,"key":"k")";
  // Both gender and mp3_url are absent; gender is declared first, so it is the one named. Adding
  // it in the next check moves the message on to mp3_url.
  EXPECT_EQ(outcome<DictionarySound>("{" + sound_base + R"(,"alphabet":"ipa","voice":"v"})"),
            "missing field `gender`");
  EXPECT_EQ(outcome<DictionarySound>("{" + sound_base +
                                     R"(,"alphabet":"ipa","gender":"male","voice":"v"})"),
            "missing field `mp3_url`");
  // The five values fill alphabet, gender, id, key and mp3_url, leaving none for voice.
  EXPECT_EQ(outcome<DictionaryInflectionSound>(R"(["ipa","male",)" + kQuotedId + R"(,"k","u"])"),
            "invalid length 5, expected struct DictionaryInflectionSound with 6 elements");
  EXPECT_EQ(outcome<DictionaryPronunciation>(R"({"id":)" + kQuotedId + "}"),
            "missing field `homograph`");
  EXPECT_EQ(outcome<DictionaryInflectionPronunciation>(R"({"homograph":1})"), "missing field `id`");
  // The id stands third here because this record's array has no place for homograph. In
  // DictionaryPronunciation below, homograph is third and the id fourth.
  EXPECT_EQ(outcome<DictionaryInflectionPronunciation>(R"([null,null,)" + kQuotedId +
                                                       R"(,null,null,[]])"),
            "ok");
  // The sixth value is the last one given, so the required seventh, the list that closes the array
  // above, is missing.
  EXPECT_EQ(outcome<DictionaryPronunciation>(R"([null,null,1,)" + kQuotedId + R"(,null,null])"),
            "invalid length 6, expected struct DictionaryPronunciation with 7 elements");
  EXPECT_EQ(outcome<DictionaryInflection>(R"({"form_sequence":1})"), "missing field `form`");
  EXPECT_EQ(outcome<DictionaryInflection>(R"({"form":"f","form_sequence":1,"homograph":1})"),
            "missing field `form_translations`");
  // The null is refused while the member is read, so the message is about it and not about the
  // missing form.
  EXPECT_EQ(outcome<DictionaryInflection>(R"({"form_translations":null})"),
            "invalid type: null, expected struct DictionaryInflectionFormTranslations");
  EXPECT_EQ(outcome<DictionaryInflection>(R"(["f",1,{},1,)" + kQuotedId + R"(,null,"p",[],"t"])"),
            "invalid length 9, expected struct DictionaryInflection with 10 elements");
  // Variant names must match exactly, capitals included; the same holds for polarity and gender
  // below.
  EXPECT_EQ(outcome<DictionaryInflection>(R"({"tone":"Polite"})"),
            "unknown variant `Polite`, expected `plain` or `polite`");
  EXPECT_EQ(outcome<DictionaryInflection>(R"({"polarity":"POSITIVE"})"),
            "unknown variant `POSITIVE`, expected `positive` or `negative`");
  EXPECT_EQ(outcome<DictionarySound>(R"({"gender":"Male"})"),
            "unknown variant `Male`, expected `male` or `female`");
  // A null where a variant name belongs gives this general message instead of naming the accepted
  // variants.
  EXPECT_EQ(outcome<DictionarySound>(R"({"alphabet":null})"), "expected value");
  EXPECT_EQ(
      outcome<DictionaryExample>(R"({"id":)" + kQuotedId + R"(,"sentences":[{"lang":"en"}]})"),
      "unknown variant `en`, expected `eng` or `jpn`");
  EXPECT_EQ(outcome<DictionaryExample>(R"({"id":)" + kQuotedId + R"(,"sentences":["s"]})"),
            "invalid type: string \"s\", expected struct DictionaryExampleSentence");
}

// The smallest entry members beside the ones a test varies.
const std::string kEntryTail =
    R"("id":)" + kQuotedId + R"(,"inflections":[],"lang":"eng","pronunciations":[],"senses":[])";

TEST(WireRecords, EntryRecords) {
  // Leaves out deleted_at and frequency_rank, the two members an entry may lack.
  const std::string minimal =
      "{\"headword\":\"h\"," + kEntryTail + R"(,"updated_at":"2026-01-01T00:00:00.000000Z"})";
  auto entry = read_text<ModifiedDictionaryEntry>(minimal);
  ASSERT_TRUE(entry.ok()) << entry.error().message();
  EXPECT_FALSE(entry->deleted_at.has_value());
  EXPECT_FALSE(entry->frequency_rank.has_value());
  // Absent optional members are written as null, unlike the label records, which drop them. The
  // zero fraction in updated_at disappears. kEntryTail can be reused in the expected text because
  // its members are already in written order.
  EXPECT_EQ(written<ModifiedDictionaryEntry>(minimal),
            R"({"deleted_at":null,"frequency_rank":null,"headword":"h",)" + kEntryTail +
                R"(,"updated_at":"2026-01-01T00:00:00Z"})");

  const std::string with_extras =
      R"({"deleted_at":"2026-01-02T00:00:00Z","frequency_rank":7,"headword":"h",)" + kEntryTail +
      R"(,"updated_at":"2026-01-01T00:00:00Z"})";
  auto modified = read_text<ModifiedDictionaryEntry>(with_extras);
  ASSERT_TRUE(modified.ok());
  EXPECT_TRUE(modified->deleted_at.has_value());
  EXPECT_EQ(modified->frequency_rank, 7);
  // DictionaryEntry reads the same text: the two members it does not have are skipped as unknown.
  auto plain = read_text<DictionaryEntry>(with_extras);
  ASSERT_TRUE(plain.ok()) << plain.error().message();
  EXPECT_EQ(plain->headword, "h");

  // Holds a pointer to one instantiation of outcome, so both entry records go through the same
  // checks and only the record name in the message differs.
  struct Reader {
    std::string_view record;
    std::string (*read)(std::string_view);
  };
  for (const Reader& r : {Reader{"ModifiedDictionaryEntry", &outcome<ModifiedDictionaryEntry>},
                          Reader{"DictionaryEntry", &outcome<DictionaryEntry>}}) {
    // headword and updated_at are both absent here; headword is declared first and is named. Once
    // it is given, updated_at is named.
    EXPECT_EQ(r.read("{" + kEntryTail + "}"), "missing field `headword`");
    EXPECT_EQ(r.read("{\"headword\":\"h\"," + kEntryTail + "}"), "missing field `updated_at`");
    EXPECT_EQ(r.read(R"({"lang":"spa"})"), "unknown variant `spa`, expected `eng` or `jpn`");
    EXPECT_EQ(r.read("5"), "invalid type: integer `5`, expected struct " + std::string(r.record));
  }
  // Null is accepted for deleted_at and frequency_rank, so reading gets as far as headword and
  // reports a length of 2.
  EXPECT_EQ(outcome<ModifiedDictionaryEntry>("[null,null]"),
            "invalid length 2, expected struct ModifiedDictionaryEntry with 9 elements");
  // Without those two members headword comes first, and the record has 7 elements instead of 9.
  EXPECT_EQ(outcome<DictionaryEntry>("[\"h\"]"),
            "invalid length 1, expected struct DictionaryEntry with 7 elements");
  // The sixth place is lang, given here as an object whose one name is the variant and whose value
  // is null. That form is accepted beside the plain string.
  EXPECT_EQ(outcome<ModifiedDictionaryEntry>(R"([null,null,"h",)" + kQuotedId +
                                             R"(,[],{"jpn":null},[],[],"2026-01-01T00:00:00Z"])"),
            "ok");
}

using Page = EncryptedModifiedDictionaryEntriesPage;

TEST(WireRecords, ModifiedEntriesPage) {
  // limit is the one metadata member that has to be present; the others stay empty.
  auto page = read_text<Page>(R"({"entries":[],"metadata":{"limit":100}})");
  ASSERT_TRUE(page.ok());
  EXPECT_TRUE(page->entries.empty());
  EXPECT_FALSE(page->metadata.after || page->metadata.artifact || page->metadata.before ||
               page->metadata.remaining);
  EXPECT_EQ(page->metadata.limit, 100);

  // Metadata comes before entries to show that member order is free. Entry texts are taken as they
  // are, so "not base64" and an empty string both read; decoding waits until open_entry_text. The
  // remaining value is the largest i64.
  auto full = read_text<Page>(
      R"({"metadata":{"after":"c2","before":"c0","limit":-1,"remaining":9223372036854775807,)"
      R"("artifact":{"updated_at":"2026-01-01T09:00:00+09:00","id":)" +
      kQuotedId + R"(}},"entries":["not base64",""]})");
  ASSERT_TRUE(full.ok()) << full.error().message();
  EXPECT_EQ(full->entries.size(), 2u);
  EXPECT_EQ(full->entries[0].text, "not base64");
  EXPECT_EQ(full->metadata.after, "c2");
  EXPECT_EQ(full->metadata.limit, -1);
  ASSERT_TRUE(full->metadata.artifact.has_value());
  // 09:00 at +09:00 is midnight UTC, and the time is written in UTC.
  EXPECT_EQ(common::format_rfc3339(full->metadata.artifact->updated_at), "2026-01-01T00:00:00Z");

  // Metadata places are after, artifact, before, limit, remaining, so the 5 in fourth place is the
  // limit.
  auto array_form = read_text<Page>(R"([["e"],[null,null,null,5,null]])");
  ASSERT_TRUE(array_form.ok());
  EXPECT_EQ(*array_form,
            (Page{{{"e"}}, {std::nullopt, std::nullopt, std::nullopt, 5, std::nullopt}}));

  // Null passes for remaining and artifact but not for limit. An artifact that is given must be
  // whole: an empty one is told that id is missing, one with an id that updated_at is.
  // 9223372036854775808 is one past the largest i64, and a second entries member is refused
  // although the first was empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"entries":[],"metadata":{}})", "missing field `limit`"},
      {R"({"entries":[],"metadata":{"limit":null}})", "invalid type: null, expected i32"},
      {R"({"entries":[],"metadata":{"limit":1,"remaining":null,"artifact":null}})", "ok"},
      {R"({"entries":[],"metadata":{"limit":1,"remaining":9223372036854775808}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"entries":[],"metadata":{"limit":1,"artifact":{"id":)" + kQuotedId + "}}}",
       "missing field `updated_at`"},
      {R"({"entries":[],"metadata":{"limit":1,"artifact":{}}})", "missing field `id`"},
      {R"({"entries":[1],"metadata":{"limit":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"entries":[{}],"metadata":{"limit":1}})", "invalid type: map, expected a string"},
      {R"({"entries":[],"metadata":{"limit":1},"entries":[]})", "duplicate field `entries`"},
      {R"({"metadata":{"limit":1}})", "missing field `entries`"},
      {R"({"entries":[]})", "missing field `metadata`"},
      {R"([[]])",
       "invalid length 1, expected struct EncryptedModifiedDictionaryEntriesPage with 2 elements"},
      {R"({"entries":[],"metadata":{"limit":1}} [])", "trailing characters"},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(outcome<Page>(json), expected) << json;
}

TEST(WireRecords, EntryTextsOpenInThreeLayers) {
  // The layers are the JSON text, its encrypted frame and the base64 of that frame; opening undoes
  // them in reverse, and the failures below hit each layer in turn.
  std::string json =
      "{\"headword\":\"h\"," + kEntryTail + R"(,"updated_at":"2026-01-01T00:00:00Z"})";
  // Trailing whitespace gives a length whose base64 needs padding.
  while ((json.size() + cipher_utils::kOverhead) % 3 == 0) json += ' ';
  auto frame = cipher_utils::encrypt(common::as_bytes(json));
  ASSERT_TRUE(frame.ok());
  const std::string text = common::base64::encode(*frame);
  // Base64 pads unless the byte count is a multiple of 3. One added space turns 3n into 3n + 1,
  // which ends in two padding signs. Without padding the unpadded case below would equal the good
  // text.
  ASSERT_EQ(text.back(), '=') << "the fixture needs padding";

  auto opened = open_entry_text({text});
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_EQ(opened->headword, "h");

  std::string unpadded = text;
  while (unpadded.back() == '=') unpadded.pop_back();
  std::string broken_line = text;
  // Eight characters are two whole base64 groups, so the groups around the break stay intact and
  // the break itself is what gets refused.
  broken_line.insert(8, "\n");
  for (const std::string& bad : {unpadded, broken_line, std::string("not base64")}) {
    auto result = open_entry_text({bad});
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_EQ(result.error().message(), "entry text is not valid base64");
  }
  common::Bytes tampered = *frame;
  // Flips one bit in the byte just past the nonce length. Encoding the changed frame gives valid
  // base64 again, so the failure has to come from decryption.
  tampered[cipher_utils::kNonceSize] ^= 1;
  auto result = open_entry_text({common::base64::encode(tampered)});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "entry text does not decrypt");

  // Encrypts and encodes correctly, so the first two layers open and the entry reader reports the
  // error.
  auto bad_entry = cipher_utils::encrypt(common::as_bytes(R"({"lang":"spa"})"));
  ASSERT_TRUE(bad_entry.ok());
  result = open_entry_text({common::base64::encode(*bad_entry)});
  ASSERT_FALSE(result.ok());
  // Column 13 is the closing quote of "spa": the name takes columns 2 to 7, the colon 8 and the
  // value 9 to 13.
  EXPECT_EQ(result.error().message(),
            "unknown variant `spa`, expected `eng` or `jpn` at line 1 column 13");
}

}  // namespace
}  // namespace darurored::wire

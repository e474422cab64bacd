// The reading and writing rules shared by every wire record, exercised on small records: member
// order and unknown members, names, null and absence, duplicates, the array form, enumerations,
// integer widths, identifiers, times, trailing text, syntax errors and the nesting limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darurored/api/types/dictionary_codec.h"
#include "wire_test_helpers.h"

namespace darurored::wire {
namespace {

using testing::outcome;
using testing::written;
using types::DictionaryExampleSentence;
using types::DictionaryExampleSentenceLang;
using types::DictionaryPronunciation;
using types::ModifiedDictionaryEntriesMetadata;
using types::ModifiedDictionaryEntriesMetadataArtifact;

// Lower case with hyphens, the form in which identifiers are written, so tests that read it and
// write it back can expect the same text.
constexpr const char* kId = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

// Name and input are printed on a mismatch. The input is a std::string rather than a C string
// because some cases contain NUL bytes.
struct Case {
  const char* name;
  std::string json;
  std::string expected;  // "ok" or the message
};

// T is the record type that every input in the table is read as. A mismatch does not end the loop,
// so one run reports all failing cases.
template <class T>
void check_table(const std::vector<Case>& cases) {
  // The outcome carries the message without its position: 128 nested arrays give just "recursion
  // limit exceeded" here, while the error's own message adds the line and column.
  for (const Case& c : cases) EXPECT_EQ(outcome<T>(c.json), c.expected) << c.name << ": " << c.json;
}

// Adds just the braces. The commas between members must already be in the argument, which is how
// some cases put members before the identifier.
std::string sentence(std::string_view members) {
  return "{" + std::string(members) + "}";
}

TEST(WireRules, ObjectMembers) {
  const std::string id = std::string("\"id\":\"") + kId + "\"";
  check_table<DictionaryExampleSentence>({
      {"declared order", sentence(id + R"(,"lang":"eng","text":"a")"), "ok"},
      {"backend order", sentence(id + R"(,"text":"a","lang":"eng")"), "ok"},
      {"unknown members of every type",
       sentence(
           R"("s":"x","n":-1.5e3,"t":true,"f":false,"z":null,"o":{"a":[1,{"b":{}}]},"a":[[],[{}]],)" +
           id + R"(,"u":1,"lang":"eng","text":"a","u":{"again":[]})"),
       "ok"},
      {"case-different name is unknown", sentence(R"("ID":"x","lang":"eng","text":"a")"),
       "missing field `id`"},
      {"escaped name matches",
       sentence(R"("\u0069d":")" + std::string(kId) + R"(","lang":"eng","text":"")"), "ok"},
      {"first missing in declared order", sentence(R"("text":"a")"), "missing field `id`"},
      {"last field missing", sentence(id + R"(,"lang":"eng")"), "missing field `text`"},
      {"duplicate field", sentence(id + "," + id + R"(,"lang":"eng","text":"a")"),
       "duplicate field `id`"},
      {"duplicate with other value", sentence(id + R"(,"lang":"eng","text":"a","text":"b")"),
       "duplicate field `text`"},
      {"null for required text", sentence(id + R"(,"lang":"eng","text":null)"),
       "invalid type: null, expected a string"},
      {"number for text", sentence(id + R"(,"lang":"eng","text":5)"),
       "invalid type: integer `5`, expected a string"},
      {"object for text", sentence(id + R"(,"lang":"eng","text":{})"),
       "invalid type: map, expected a string"},
      {"string for record", R"("abc")",
       "invalid type: string \"abc\", expected struct DictionaryExampleSentence"},
      {"null for record", "null", "invalid type: null, expected struct DictionaryExampleSentence"},
      {"true for record", "true",
       "invalid type: boolean `true`, expected struct DictionaryExampleSentence"},
  });
}

TEST(WireRules, NullAndAbsentOptionalsAreAlikeButDuplicatesAreNot) {
  // Leaves out the four optional members accent, dialect, ipa and reading, and has no braces so
  // that members can be appended.
  const std::string base = std::string(R"("homograph":1,"id":")") + kId + R"(","sounds":[])";
  const std::string absent = written<DictionaryPronunciation>("{" + base + "}");
  EXPECT_EQ(absent,
            written<DictionaryPronunciation>(
                "{" + base + R"(,"accent":null,"dialect":null,"ipa":null,"reading":null})"));
  // Optionals without a value are written as null, not dropped. The written order is the record's
  // own: sounds comes last and ipa sits before it, whatever the order of the input.
  EXPECT_EQ(absent, std::string(R"({"accent":null,"dialect":null,"homograph":1,"id":")") + kId +
                        R"(","ipa":null,"reading":null,"sounds":[]})");
  // The first null leaves the field just as absence would, so a duplicate cannot be noticed from
  // the stored value. The reader has to remember that the name was seen.
  EXPECT_EQ(outcome<DictionaryPronunciation>("{" + base + R"(,"accent":null,"accent":null})"),
            "duplicate field `accent`");
}

TEST(WireRules, ArrayForm) {
  const std::string id = std::string("\"") + kId + "\"";
  // Elements are matched by position: id, lang, text. Too few gives the count that was read, 2 in
  // the short case. After the third element the closing bracket is due, so a fourth value of
  // whatever type is reported as trailing characters, and a comma followed directly by the bracket
  // as a trailing comma.
  check_table<DictionaryExampleSentence>({
      {"exact", "[" + id + R"(,"jpn","t"])", "ok"},
      {"with whitespace", "[ " + id + " ,\n\"jpn\" , \"t\" ]", "ok"},
      {"one short", "[" + id + R"(,"jpn"])",
       "invalid length 2, expected struct DictionaryExampleSentence with 3 elements"},
      {"empty", "[]",
       "invalid length 0, expected struct DictionaryExampleSentence with 3 elements"},
      {"one too many", "[" + id + R"(,"jpn","t","x"])", "trailing characters"},
      {"one too many, an array", "[" + id + R"(,"jpn","t",[]])", "trailing characters"},
      {"trailing comma", "[" + id + R"(,"jpn","t",])", "trailing comma"},
  });
  // The array form exists for reading; the record is written as an object with its member names.
  EXPECT_EQ(written<DictionaryExampleSentence>("[" + id + R"(,"jpn","t"])"),
            "{\"id\":" + id + R"(,"lang":"jpn","text":"t"})");
  // Optional fields keep their element in the array form.
  EXPECT_EQ(outcome<ModifiedDictionaryEntriesMetadataArtifact>("[" + id + "]"),
            "invalid length 1, expected struct ModifiedDictionaryEntriesMetadataArtifact with 2 "
            "elements");
  // Null is a valid element here and counts towards the length, so three nulls and a 5 make length
  // 4. Adding the fifth element, even as null, completes the record.
  EXPECT_EQ(outcome<ModifiedDictionaryEntriesMetadata>(R"([null,null,null,5])"),
            "invalid length 4, expected struct ModifiedDictionaryEntriesMetadata with 5 elements");
  EXPECT_EQ(outcome<ModifiedDictionaryEntriesMetadata>(R"([null,null,null,5,null])"), "ok");
}

TEST(WireRules, Enumerations) {
  // The value is inserted as raw JSON, so a case brings its own quotes or braces.
  auto with_lang = [](std::string_view lang) {
    return std::string(R"({"id":")") + kId + R"(","lang":)" + std::string(lang) + R"(,"text":""})";
  };
  // A variant is either its text or an object whose one member has that name and the value null.
  // Names are case-sensitive. In the object form the name is checked first, then the null, then
  // the closing brace, so a second member gives "expected value". An empty object or another JSON
  // type gives the same message.
  check_table<DictionaryExampleSentence>({
      {"value text", with_lang(R"("jpn")"), "ok"},
      {"one-member object", with_lang(R"({"jpn":null})"), "ok"},
      {"one-member object with whitespace", with_lang(R"({ "eng" : null })"), "ok"},
      {"capitalised", with_lang(R"("Eng")"), "unknown variant `Eng`, expected `eng` or `jpn`"},
      {"unknown member name", with_lang(R"({"spa":null})"),
       "unknown variant `spa`, expected `eng` or `jpn`"},
      {"object with two members", with_lang(R"({"eng":null,"jpn":null})"), "expected value"},
      {"object with a value", with_lang(R"({"jpn":1})"),
       "invalid type: integer `1`, expected unit"},
      {"object with an object", with_lang(R"({"jpn":{}})"), "invalid type: map, expected unit"},
      {"empty object", with_lang("{}"), "expected value"},
      {"null", with_lang("null"), "expected value"},
      {"number", with_lang("1"), "expected value"},
      {"array", with_lang(R"(["eng"])"), "expected value"},
  });
  // Stops right after the colon, so the cases below supply both the value and the closing brace of
  // the record.
  const std::string pronunciation =
      std::string(R"({"homograph":1,"id":")") + kId + R"(","sounds":[],"dialect":)";
  // An enumeration with one variant lists that name alone, without the "or" seen with two.
  EXPECT_EQ(outcome<DictionaryPronunciation>(pronunciation + R"("ame"})"),
            "unknown variant `ame`, expected `AmE`");
  // The object form is not kept: it is read into the same value as the plain text and written as
  // "AmE".
  EXPECT_EQ(written<DictionaryPronunciation>(pronunciation + R"({"AmE":null}})"),
            std::string(R"({"accent":null,"dialect":"AmE","homograph":1,"id":")") + kId +
                R"(","ipa":null,"reading":null,"sounds":[]})");
}

TEST(WireRules, IntegerWidths) {
  auto accent = [](std::string_view value) {
    return std::string(R"({"homograph":1,"id":")") + kId + R"(","sounds":[],"accent":)" +
           std::string(value) + "}";
  };
  // The message depends on how the number is spelled, then on its range. A fraction or exponent
  // makes it floating point even when the value is whole, as with 3.0 or 1e2. 2147483648 is an
  // integer one above the i32 maximum, so its value is at fault. 18446744073709551616 is 2^64,
  // which no 64-bit integer holds, so it counts as floating point. In 01 the number ends after the
  // 0, and the 1 stands where a comma or brace is due.
  check_table<DictionaryPronunciation>({
      {"max", accent("2147483647"), "ok"},
      {"min", accent("-2147483648"), "ok"},
      {"minus zero", accent("-0"), "ok"},
      {"above max", accent("2147483648"), "invalid value: integer `2147483648`, expected i32"},
      {"below min", accent("-2147483649"), "invalid value: integer `-2147483649`, expected i32"},
      {"fraction", accent("3.0"), "invalid type: floating point `3.0`, expected i32"},
      {"exponent", accent("1e2"), "invalid type: floating point `1e2`, expected i32"},
      {"beyond 64 bits", accent("18446744073709551616"),
       "invalid type: floating point `18446744073709551616`, expected i32"},
      {"digits in a string", accent(R"("5")"), "invalid type: string \"5\", expected i32"},
      {"boolean", accent("true"), "invalid type: boolean `true`, expected i32"},
      {"leading zero", accent("01"), "expected `,` or `}`"},
  });
  auto remaining = [](std::string_view value) {
    return R"({"limit":1,"remaining":)" + std::string(value) + "}";
  };
  // The two ends differ by design of the number events: 2^63 still fits an unsigned 64-bit integer
  // and is refused as an integer out of range, while one below -2^63 fits neither 64-bit type and
  // is refused as floating point. A 1 with 400 zeros exceeds even a double and fails before its
  // type is considered.
  check_table<ModifiedDictionaryEntriesMetadata>({
      {"i64 max", remaining("9223372036854775807"), "ok"},
      {"i64 min", remaining("-9223372036854775808"), "ok"},
      {"above i64", remaining("9223372036854775808"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"below i64", remaining("-9223372036854775809"),
       "invalid type: floating point `-9223372036854775809`, expected i64"},
      {"beyond u64", remaining("18446744073709551616"),
       "invalid type: floating point `18446744073709551616`, expected i64"},
      {"beyond double", remaining("1" + std::string(400, '0')), "number out of range"},
  });
  // The table shows just that the minimum is accepted. Reading it once more checks that the value
  // arrives intact, since the smallest i64 has no positive counterpart and is easily spoiled by
  // negating.
  auto read = read_text<ModifiedDictionaryEntriesMetadata>(remaining("-9223372036854775808"));
  // Must stop the test on failure, because the next line dereferences the result.
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read->remaining, std::numeric_limits<std::int64_t>::min());
}

// A string shown in a message is cut after 64 bytes, at a character boundary, and marked.
TEST(WireRules, LongStringsInMessagesAreCutAndMarked) {
  auto accent = [](const std::string& text) {
    return std::string(R"({"homograph":1,"id":")") + kId + R"(","sounds":[],"accent":")" + text +
           "\"}";
  };
  // A string where an i32 is due is the simplest way to have the input quoted in the message.
  auto shown = [](const std::string& text) {
    return "invalid type: string \"" + text + "\", expected i32";
  };
  // One byte below the limit, so that a two-byte character placed after it occupies bytes 64 and
  // 65 and straddles the cut.
  const std::string a63(63, 'a');
  const std::string a64(64, 'a');
  // The limit counts bytes of the text and leaves the dots out: 65 bytes become 64 and the mark.
  // For 63 letters and a two-byte character, the cut moves back to 63 instead of splitting the
  // character. With 62 letters the character ends exactly at byte 64 and is kept, and the z after
  // it is dropped.
  check_table<DictionaryPronunciation>({
      {"at the limit", accent(a64), shown(a64)},
      {"one byte over", accent(a64 + "b"), shown(a64 + "...")},
      {"far over", accent(std::string(5000, 'x')), shown(std::string(64, 'x') + "...")},
      {"a character across the limit", accent(a63 + "\u00e9"), shown(a63 + "...")},
      {"a character ending at the limit", accent(std::string(62, 'a') + "\u00e9z"),
       shown(std::string(62, 'a') + "\u00e9...")},
  });
}

TEST(WireRules, IdentifierForms) {
  auto artifact = [](std::string_view id) {
    return R"({"id":")" + std::string(id) + R"(","updated_at":"2026-01-01T00:00:00Z"})";
  };
  // Whatever form was read, lower case with hyphens is what gets written.
  const std::string canonical =
      R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","updated_at":"2026-01-01T00:00:00Z"})";
  // Hex digits may be in either case. The hyphens may be left out entirely, and the hyphenated
  // form may stand in braces or after the urn:uuid: prefix.
  for (const char* form :
       {"0f8fad5b-d9cb-469f-a165-70867728950e", "0F8FAD5B-D9CB-469F-A165-70867728950E",
        "0f8fad5bd9cb469fa16570867728950e", "0F8FAD5BD9CB469FA16570867728950E",
        "{0f8fad5b-d9cb-469f-a165-70867728950e}",
        "urn:uuid:0F8FAD5B-D9CB-469F-A165-70867728950E"}) {
    EXPECT_EQ(written<ModifiedDictionaryEntriesMetadataArtifact>(artifact(form)), canonical)
        << form;
  }
  // The near misses: 31 and 33 digits, a non-hex digit, a hyphen one place off, another separator,
  // brackets that do not pair, an upper-case prefix, a leading space. Braces and prefix need the
  // hyphenated form, so 32 bare digits inside them are refused as well.
  for (const char* bad :
       {"", "0f8fad5bd9cb469fa16570867728950", "0f8fad5bd9cb469fa16570867728950e0",
        "0f8fad5b-d9cb-469f-a165-70867728950g", "0f8fad5bd-9cb-469f-a165-70867728950e",
        "0f8fad5b-d9cb-469f-a165+70867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e)",
        "(0f8fad5b-d9cb-469f-a165-70867728950e}", "URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e",
        "urn:uuid:0f8fad5bd9cb469fa16570867728950e", "{0f8fad5bd9cb469fa16570867728950e}",
        "0F8FAD5B-D9CB-469F-A165-70867728950G", "0F8FAD5BD9CB469FA16570867728950G",
        "{0F8FAD5B-D9CB-469F-A165-7086772895G0}", "urn:uuid:0F8FAD5B-D9CB-469F-A165-70867728950G",
        " 0f8fad5b-d9cb-469f-a165-70867728950e"}) {
    // The whole input is quoted back. All of these are shorter than the 64 bytes at which shown
    // strings are cut.
    EXPECT_EQ(outcome<ModifiedDictionaryEntriesMetadataArtifact>(artifact(bad)),
              "invalid value: string \"" + std::string(bad) + "\", expected a UUID")
        << bad;
  }
  // A number is a type error, whereas a malformed string is a value error. The empty time after it
  // goes unreported because reading stops at the first failure.
  EXPECT_EQ(outcome<ModifiedDictionaryEntriesMetadataArtifact>(R"({"id":7,"updated_at":""})"),
            "invalid type: integer `7`, expected a UUID");
}

TEST(WireRules, TimeFormsAndOffsets) {
  auto artifact = [](std::string_view time) {
    return std::string(R"({"id":")") + kId + R"(","updated_at":")" + std::string(time) + "\"}";
  };
  // Returns what follows the member name. The name with its quotes and colon is 13 characters, and
  // the closing brace stays in the result, hence the brace in the expected texts. If the name is
  // not found, the full text comes back so that the mismatch shows it.
  auto time_written = [&](std::string_view time) {
    std::string out = written<ModifiedDictionaryEntriesMetadataArtifact>(artifact(time));
    auto at = out.find("\"updated_at\":");
    return at == std::string::npos ? out : out.substr(at + 13);
  };
  // One instant in many spellings. The offset is subtracted, so 17:15:30 at +09:00 is 08:15:30 in
  // UTC, and 08:14:30 on the 13th at +23:59 falls back to the 12th. A space or a lower-case t or z
  // is accepted, the offset may lack its colon, and a fraction of zero is dropped.
  for (const char* same :
       {"2026-09-12T08:15:30Z", "2026-09-12 08:15:30z", "2026-09-12t08:15:30Z",
        "2026-09-12T17:15:30+09:00", "2026-09-12T17:15:30+0900", "2026-09-11T23:15:30-09:00",
        "2026-09-12T08:15:30.000Z", "2026-09-12T08:15:30+00:00", "2026-09-12T08:15:30-00:00",
        "2026-09-13T08:14:30+23:59"}) {
    EXPECT_EQ(time_written(same), "\"2026-09-12T08:15:30Z\"}") << same;
  }
  struct Written {
    const char* read;
    const char* written;
  };
  // A fraction is written with 3, 6 or 9 digits, the fewest that keep its value: .120000 becomes
  // .120 and .0005 becomes .000500. Digits past the ninth are cut, not rounded. The -00:30 case
  // adds half an hour and crosses from the leap day into March, and the last case is one
  // nanosecond before 1970.
  for (const Written& w : {
           Written{"2026-09-12T12:00:00.120000Z", "\"2026-09-12T12:00:00.120Z\"}"},
           Written{"2026-09-12T12:00:00.0005Z", "\"2026-09-12T12:00:00.000500Z\"}"},
           Written{"2026-09-12T12:00:00.001Z", "\"2026-09-12T12:00:00.001Z\"}"},
           Written{"2026-09-12T12:00:00.000000001Z", "\"2026-09-12T12:00:00.000000001Z\"}"},
           Written{"2026-09-12T12:00:00.1234567899Z", "\"2026-09-12T12:00:00.123456789Z\"}"},
           Written{"2024-02-29T23:59:59.5-00:30", "\"2024-03-01T00:29:59.500Z\"}"},
           Written{"1970-01-01T00:00:00Z", "\"1970-01-01T00:00:00Z\"}"},
           Written{"1969-12-31T23:59:59.999999999Z", "\"1969-12-31T23:59:59.999999999Z\"}"},
       }) {
    EXPECT_EQ(time_written(w.read), w.written) << w.read;
  }
  // Field widths, the offset and the seconds are mandatory, dates must exist in the calendar (2026
  // is no leap year), and second 60 is refused. An offset stays below 24 hours with minutes below
  // 60. The years 1677 and 2263 lie at the edges of what a signed 64-bit count of nanoseconds from
  // 1970 can hold: the given January dates fall just outside it.
  for (const char* bad : {"2026-09-12",
                          "2026-09-12T08:15:30",
                          "2026-09-12T08:15Z",
                          "2026-9-12T08:15:30Z",
                          "2026-09-12T8:15:30Z",
                          "2026-09-12X08:15:30Z",
                          "2026-13-01T00:00:00Z",
                          "2026-00-01T00:00:00Z",
                          "2026-02-29T00:00:00Z",
                          "2026-04-31T00:00:00Z",
                          "2026-09-12T24:00:00Z",
                          "2026-09-12T23:60:00Z",
                          "2026-09-12T23:59:60Z",
                          "2026-09-12T08:15:30.Z",
                          "2026-09-12T08:15:30+24:00",
                          "2026-09-12T08:15:30+09:60",
                          "2026-09-12T08:15:30+09",
                          "2026-09-12T08:15:30+9:00",
                          "2026-09-12T08:15:30ZZ",
                          "2026-09-12T08:15:30 Z",
                          "2026-09-12T08:15:30UTC",
                          "1677-01-01T00:00:00Z",
                          "2263-01-01T00:00:00Z",
                          "+2026-09-12T08:15:30Z"}) {
    EXPECT_EQ(
        outcome<ModifiedDictionaryEntriesMetadataArtifact>(artifact(bad)),
        "invalid value: string \"" + std::string(bad) + "\", expected an RFC 3339 date and time")
        << bad;
  }
}

TEST(WireRules, TextsAndSyntax) {
  // Inserts raw JSON text, so broken strings and tokens reach the reader unchanged.
  auto text = [](std::string_view value) {
    return std::string(R"({"id":")") + kId + R"(","lang":"eng","text":)" + std::string(value) + "}";
  };
  // At the end of the text, the message names what was open: after a key it is the object, after a
  // colon the value. Values of unknown members are skipped but their syntax is still checked, so a
  // trailing comma inside u fails before the wrong type of id is reached. The NUL cases give an
  // explicit length because a literal would end at the NUL.
  check_table<DictionaryExampleSentence>({
      {"escapes and surrogate pair", text(R"("\"\\\/\b\f\n\r\t\u0000\u00e9\ud83c\udf63")"), "ok"},
      {"raw UTF-8", text("\"\xE9\xA3\x9F\xF0\x9F\x8D\xA3\""), "ok"},
      {"unescaped control", text("\"a\x01\""),
       "control character (\\u0000-\\u001F) found while parsing a string"},
      {"unescaped line feed", text("\"a\nb\""),
       "control character (\\u0000-\\u001F) found while parsing a string"},
      {"ill-formed UTF-8", text("\"\xC3\x28\""), "invalid unicode code point"},
      {"UTF-8 surrogate", text("\"\xED\xA0\x80\""), "invalid unicode code point"},
      {"overlong UTF-8", text("\"\xC0\xAF\""), "invalid unicode code point"},
      {"lone low surrogate", text(R"("\udc00")"), "lone surrogate in hex escape"},
      {"lone high surrogate", text(R"("\ud800x")"), "lone surrogate in hex escape"},
      {"bad escape", text(R"("\x")"), "invalid escape"},
      {"short unicode escape", text(R"("\u12")"), "invalid escape"},
      {"unterminated string", text("\"abc"), "EOF while parsing a string"},
      {"empty text", "", "EOF while parsing a value"},
      {"only whitespace", " \n\t\r ", "EOF while parsing a value"},
      {"byte order mark", "\xEF\xBB\xBF{}", "expected value"},
      {"open object", "{", "EOF while parsing an object"},
      {"after key", R"({"id")", "EOF while parsing an object"},
      {"after colon", R"({"id":)", "EOF while parsing a value"},
      {"missing colon", R"({"id" 1})", "expected `:`"},
      {"missing comma", R"({"u":"a" "text":""})", "expected `,` or `}`"},
      {"trailing comma in object", text(R"("",)"), "trailing comma"},
      {"number as key", R"({1:2})", "key must be a string"},
      {"bad literal", text("nul"), "expected ident"},
      {"bad character", text("@"), "expected value"},
      {"bad number", text("-"), "invalid number"},
      {"comment", text("/* c */ \"\""), "expected value"},
      {"trailing comma in list", R"({"u":[1,],"id":1})", "trailing comma"},
      {"unclosed skipped list", R"({"u":[1 2]})", "expected `,` or `]`"},
      {"unclosed skipped value", R"({"u":[[[)", "EOF while parsing a value"},
      {"unclosed skipped list after value", R"({"u":[[1)", "EOF while parsing a list"},
      {"trailing characters", text(R"("")") + " x", "trailing characters"},
      {"trailing value", text(R"("")") + "{}", "trailing characters"},
      {"trailing NUL", text(R"("")") + std::string(1, '\0'), "trailing characters"},
      {"trailing NUL then text", text(R"("")") + std::string("\0{}", 3), "trailing characters"},
      {"trailing whitespace", text(R"("")") + " \r\n\t", "ok"},
      {"leading whitespace", " \r\n\t" + text(R"("")"), "ok"},
  });
}

TEST(WireRules, ErrorPositionIsWhereReadingStopped) {
  // Takes the error's message directly, because the position checked here is absent from the
  // outcome used by the tables.
  auto message = [](std::string_view json) {
    auto result = read_text<DictionaryExampleSentence>(json);
    return result.ok() ? std::string("ok") : result.error().message();
  };
  // Lines and columns count from 1 and point at the last character read. In the second line the 5
  // is the eleventh character, after two spaces, six for the name, a colon and a space.
  EXPECT_EQ(message("{\n  \"text\": 5\n}"),
            "invalid type: integer `5`, expected a string at line 2 column 11");
  // A missing field is known when the object closes, so the position is that of the closing brace.
  EXPECT_EQ(message("{\n  \"text\": \"\"\n}"), "missing field `id` at line 3 column 1");
  // The duplicate is reported at the closing quote of the second name, column 17, before a colon
  // is looked for. Otherwise this text would fail as ending too early.
  EXPECT_EQ(message("{\"text\":\"\",\"text\""), "duplicate field `text` at line 1 column 17");
  // Reading stops at the bad identifier in column 4, so the extra text on the next line is never
  // reached.
  EXPECT_EQ(message("[\"x\"] \n  y"),
            std::string("invalid value: string \"x\", expected a UUID") + " at line 1 column 4");
  EXPECT_EQ(message(std::string("{\"id\":\"") + kId + "\",\"lang\":\"eng\",\"text\":\"\"}\n\n  !"),
            "trailing characters at line 3 column 3");
  EXPECT_EQ(message(R"({"u":[1,]})"), "trailing comma at line 1 column 9");
  // At the end of the text the position stays on the last character, the seventh, not one past it.
  EXPECT_EQ(message("{\"text\""), "EOF while parsing an object at line 1 column 7");
}

// A record that nests itself, to reach the nesting limit.
struct Tree {
  std::vector<Tree> children;
};

}  // namespace

// A specialization belongs to the namespace of its template, so the unnamed namespace is closed
// before it and opened again after it. It has to come before the first read of a Tree.
template <>
struct RecordTraits<Tree> {
  static constexpr std::string_view kName = "Tree";
  // Defaulted lets the field be missing, even in the array form. The nesting tests rely on it: an
  // innermost empty array at an odd level is a Tree with no elements, which for a required field
  // would be an invalid length.
  static constexpr auto kFields =
      std::tuple{field<&Tree::children, Presence::Defaulted>("children")};
};

namespace {

// `levels` nested arrays: Tree, list, Tree, list, ...
std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(WireRules, NestingLimit) {
  // The 127th level is a Tree and still allowed; one more container is refused.
  EXPECT_EQ(outcome<Tree>(nested(127)), "ok");
  EXPECT_EQ(outcome<Tree>(nested(128)), "recursion limit exceeded");
  // No bracket is closed here. The error must come at column 128, on the bracket that exceeds the
  // limit, and not after descending through a million levels.
  auto result = read_text<Tree>(std::string(1'000'000, '['));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "recursion limit exceeded at line 1 column 128");

  // A skipped member's value may nest to any depth.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  // Depth is limited where values are read into records. A skipped value of a million levels
  // therefore passes, which needs a way of skipping that does not recurse per level.
  EXPECT_EQ(outcome<Tree>(R"({"skipped":)" + deep + R"(,"children":[]})"), "ok");
  // The second brace stands where a key is due, so this fails on syntax at once. The brackets
  // below are valid openings and fail at the end of the text, where a value is still expected.
  EXPECT_EQ(outcome<Tree>(R"({"skipped":)" + std::string(1'000'000, '{')), "key must be a string");
  EXPECT_EQ(outcome<Tree>(R"({"skipped":)" + std::string(1'000'000, '[')),
            "EOF while parsing a value");
}

TEST(WireRules, SkippedNumbersAreNotConverted) {
  // Neither number fits a double, yet nothing reads them, so their size does not matter.
  EXPECT_EQ(outcome<Tree>(R"({"skipped":[1e400,{"n":-1E+999}],"children":[]})"), "ok");
  EXPECT_EQ(outcome<Tree>(R"({"skipped":1)" + std::string(400, '0') + R"(,"children":[]})"), "ok");
  // Skipping still checks the grammar: an exponent needs a digit.
  EXPECT_EQ(outcome<Tree>(R"({"skipped":[1e],"children":[]})"), "invalid number");
  // The same number inside a declared field is converted, and the range error comes before any
  // complaint that a Tree is not a number.
  EXPECT_EQ(outcome<Tree>(R"({"children":[1e400]})"), "number out of range");
}

}  // namespace
}  // namespace darurored::wire

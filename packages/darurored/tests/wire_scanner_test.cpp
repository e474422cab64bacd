// The JSON scanner beneath the wire Reader against nlohmann's parser fed one character at a time,
// the way the Reader used to read: for tricky texts and bounded random ones, both must give the
// same events with the same values at the same read positions, and fail with the same message at
// the same position (nlohmann's failure worded by the rules the Reader applied to it).
#include <gtest/gtest.h>

#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "../src/wire/json_scanner.h"
#include "wire_test_helpers.h"

namespace darurored::wire {
namespace {

// Feeds nlohmann's parser one character at a time and publishes how far it has read.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // The cursor belongs to the caller and must outlive the iterator. Copies share it, so it
  // advances whichever copy the parser moves. Creating an iterator leaves it untouched.
  TrackingIterator(const char* at, const char** cursor) : at_(at), cursor_(cursor) {}
  // Looking at a character does not count as reading it; the cursor moves on increment.
  reference operator*() const { return *at_; }
  // Publishes the new position, so the cursor is one past the last character consumed.
  TrackingIterator& operator++() {
    *cursor_ = ++at_;
    return *this;
  }
  // Goes through the prefix form so that the cursor is published here too.
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  // The end iterator is recognised by position alone; the cursor pointer plays no part.
  bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** cursor_;
};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}
// ASCII letters whatever the locale, and without the trouble that negative char values cause in
// the standard classification functions.
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// The four whitespace characters that JSON allows between tokens.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// How the Reader worded a failure of nlohmann's parser stopped at `cursor`.
std::string nlohmann_message(const nlohmann::detail::exception& error, const char* begin,
                             const char* cursor) {
  // The parser gives no finer code than its exception number, so the cases are told apart by
  // phrases in its text. A library update that rewords them would show up as failures here.
  std::string_view what = error.what();
  // Number 406 is nlohmann's overflow of a number beyond double. It is an out-of-range exception
  // rather than a syntax error, so it is settled before the text is searched.
  if (error.id == 406) return "number out of range";
  enum class Place { Value, Key, Separator, Array, Object } place = Place::Value;
  // The order matters: the key and separator phrases both contain "while parsing object", so the
  // plain object test has to come last.
  if (contains(what, "while parsing object key")) {
    place = Place::Key;
  } else if (contains(what, "while parsing object separator")) {
    place = Place::Separator;
  } else if (contains(what, "while parsing array")) {
    place = Place::Array;
  } else if (contains(what, "while parsing object")) {
    place = Place::Object;
  }
  // An end inside a key, before a colon or after a member all count as an open object; a value and
  // a list have messages of their own.
  if (contains(what, "unexpected end of input")) {
    if (place == Place::Value) return "EOF while parsing a value";
    if (place == Place::Array) return "EOF while parsing a list";
    return "EOF while parsing an object";
  }
  // nlohmann adds this phrase when its lexer could not form a token. A valid token in the wrong
  // place is described as unexpected instead.
  const bool bad_token = contains(what, "; last read: ");
  // For a key, just a broken string is worded by its own fault. Another bad token there, as in
  // {tru:1}, falls through to "key must be a string".
  if (bad_token &&
      (place == Place::Value || (place == Place::Key && contains(what, "invalid string")))) {
    // All string failures contain "invalid string", so the specific causes are tried first and the
    // general test below stands for bad escapes.
    if (contains(what, "missing closing quote")) return "EOF while parsing a string";
    if (contains(what, "control character")) {
      return "control character (\\u0000-\\u001F) found while parsing a string";
    }
    if (contains(what, "ill-formed UTF-8")) return "invalid unicode code point";
    if (contains(what, "surrogate")) return "lone surrogate in hex escape";
    if (contains(what, "invalid string")) return "invalid escape";
    if (contains(what, "invalid number")) return "invalid number";
    // Finds the start of the failed word. The last character read may be the one that broke it: in
    // "nul}" the brace is stepped over, then the letters are followed back to n, which gives
    // "expected ident". For "[+1]" the step back lands on the bracket, no letter, so a value was
    // expected.
    const char* at = cursor - 1;
    if (!is_letter(*at) && at > begin) --at;
    while (at > begin && is_letter(at[-1])) --at;
    return is_letter(*at) && (*at == 't' || *at == 'f' || *at == 'n') ? "expected ident"
                                                                      : "expected value";
  }
  switch (place) {
    case Place::Value:
      if (contains(what, "unexpected ']'")) {
        // Starts on the closing bracket and goes back over whitespace, so "[1, ]" is a trailing
        // comma while {"a":] is not.
        const char* at = cursor - 1;
        while (at > begin && is_space(at[-1])) --at;
        if (at > begin && at[-1] == ',') return "trailing comma";
      }
      return "expected value";
    case Place::Key:
      // A closing brace where a key is due can only follow a comma, since an empty object closes
      // without asking for a key.
      return contains(what, "unexpected '}'") ? "trailing comma" : "key must be a string";
    case Place::Separator:
      return "expected `:`";
    case Place::Array:
      return "expected `,` or `]`";
    case Place::Object:
      return "expected `,` or `}`";
  }
  return "expected value";
}

// Writes every event as one line with the read position at the time.
class Recorder {
 public:
  // Keeps pointers into the text, which must therefore outlive the recorder. The cursor starts at
  // the beginning, so positions are byte offsets from there.
  explicit Recorder(std::string_view text) : begin_(text.data()), cursor_(text.data()) {}

  bool null() { return add("null"); }
  bool boolean(bool value) { return add(value ? "true" : "false"); }
  bool number_integer(std::int64_t value) { return add("int " + std::to_string(value)); }
  bool number_unsigned(std::uint64_t value) { return add("uint " + std::to_string(value)); }
  // The number's source text is recorded instead of a converted value, because the scanner hands
  // over floating-point numbers as text.
  bool number_text(std::string_view text) { return add("float " + std::string(text)); }
  // Drops the double and records the text alone, which gives the same line as the scanner's event.
  bool number_float(double, const std::string& text) { return number_text(text); }
  bool string(std::string& value) { return add("string " + value); }
  bool key(std::string& value) { return add("key " + value); }
  // The element count is ignored: in JSON text it is not known when a container opens.
  bool start_object(std::size_t) { return add("{"); }
  bool end_object() { return add("}"); }
  bool start_array(std::size_t) { return add("["); }
  bool end_array() { return add("]"); }
  bool binary(nlohmann::json::binary_t&) { return add("binary"); }
  // Both error handlers record a line of the same shape, so wording and position are compared like
  // any other event. Returning false ends the parse.
  bool syntax_error(const JsonSyntaxError& error) {
    add(std::string("error ") + json_syntax_message(error, begin_, cursor_));
    return false;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    add("error " + nlohmann_message(error, begin_, cursor_));
    return false;
  }

  // Hands out the address of a member, so the recorder must stay in place while a parser runs.
  const char** cursor() { return &cursor_; }
  std::vector<std::string> lines;

 private:
  // The position is part of each line, so two parsers that give equal events but read a different
  // distance are told apart. Returning true lets the parse go on.
  bool add(std::string line) {
    lines.push_back(std::move(line) + " @" + std::to_string(cursor_ - begin_));
    return true;
  }

  const char* begin_;
  const char* cursor_;
};

std::vector<std::string> scanner_events(std::string_view text) {
  Recorder recorder(text);
  JsonScanner<Recorder> scanner(text, recorder, recorder.cursor());
  // The verdict is added as a last line, so a parser whose result disagrees with its events is
  // caught as well.
  recorder.lines.push_back(scanner.parse() ? "accepted" : "rejected");
  return recorder.lines;
}

std::vector<std::string> nlohmann_events(std::string_view text) {
  Recorder recorder(text);
  // Both iterators carry the recorder's cursor, but the end iterator is not advanced and so does
  // not change it.
  TrackingIterator first(text.data(), recorder.cursor());
  TrackingIterator last(text.data() + text.size(), recorder.cursor());
  // By default sax_parse also requires the text to end after the value, which is what makes "1 2"
  // comparable.
  recorder.lines.push_back(nlohmann::json::sax_parse(first, last, &recorder) ? "accepted"
                                                                             : "rejected");
  return recorder.lines;
}

// The Reader refuses a leading byte order mark itself, which nlohmann would skip.
void expect_same_events(std::string_view text) {
  // Skips any text that begins with the first byte of the mark, even if the mark is incomplete.
  if (!text.empty() && text.front() == '\xEF') return;
  // A failed assertion leaves this helper, not the calling test.
  ASSERT_EQ(scanner_events(text), nlohmann_events(text)) << "text: " << text;
}

// Where the scanner parts from nlohmann on purpose: a NUL byte after the value, which nlohmann
// takes for the end of the text, is a trailing character.
TEST(WireScanner, ANulAfterTheValueIsNotTheEnd) {
  // The explicit lengths keep the NUL and what follows it; built from a bare literal, the strings
  // would end before it.
  for (const std::string& text :
       {std::string("1\0", 2), std::string("1\0x", 3), std::string("{} \0", 4)}) {
    // The last line is the verdict.
    EXPECT_EQ(nlohmann_events(text).back(), "accepted");
    EXPECT_EQ(scanner_events(text).back(), "rejected");
  }
}

TEST(WireScanner, TrickyTextsReadAsNlohmannReadThem) {
  // Many entries sit in pairs on both sides of a boundary: the largest unsigned 64-bit integer and
  // one more, the largest double and a value that overflows, the last code point before the
  // surrogates and the first surrogate. For three-byte UTF-8, e0 9f 80 is overlong and e0 a0 80 is
  // the first valid sequence.
  const std::vector<std::string> texts = {
      "",
      " ",
      std::string(1, '\0'),
      std::string("[\0]", 3),
      "null",
      "nul",
      "nulx",
      "nul}",
      "tru",
      "trux",
      "falsy",
      "f",
      "[n1]",
      "x",
      "[+1]",
      "[.5]",
      "[1.]",
      "01",
      "[01]",
      "-",
      "-x",
      "-0",
      "-01",
      "1e",
      "1e+",
      "1E-5",
      "1.5e+10 ",
      "0.0e0",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "[1e400]",
      "-1e400",
      "1e-400",
      "0e99999999999999999999",
      "1.7976931348623157e308",
      "1.7976931348623159e308",
      "[1 2]",
      "[1 true]",
      "[1,]",
      "[1, ]",
      "[,]",
      "[]",
      "[",
      "[1",
      "[1,",
      "{",
      "{}",
      "{\"a\"",
      "{\"a\":",
      "{\"a\":1",
      "{\"a\":1,",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{\"a\":]",
      "{1:2}",
      "{tru:1}",
      "{\"a\":1 \"b\":2}",
      "{\"a\":1]",
      "[1}",
      "]",
      "}",
      ":",
      ",",
      "[[[[]]]]",
      "{\"a\":{\"b\":[{}]}}",
      "1 2",
      "1 x",
      "\"a\" \"b",
      "[] ]",
      "\"abc",
      "\"a\\\"b\"",
      "\"\\u00e9\\/\\b\\f\\n\\r\\t\"",
      "\"\\u\"",
      "\"\\u12\"",
      "\"\\u12g4\"",
      "\"\\x\"",
      "\"\\",
      "\"\\ud800\"",
      "\"\\ud800\\",
      "\"\\ud800\\n\"",
      "\"\\ud800\\ud800\"",
      "\"\\ud800\\udc00\"",
      "\"\\udbff\\udfff\"",
      "\"\\udc00\"",
      "\"\\ud800\\u12\"",
      "\"\\u0000\"",
      std::string("\"a\0b\"", 5),
      "\"\x01\"",
      "\"\x7f\"",
      "\"\xc3\xa9\"",
      "\"\xc3\"",
      "\"\xc3",
      "\"\xc1\x80\"",
      "\"\xe0\x9f\x80\"",
      "\"\xe0\xa0\x80\"",
      "\"\xed\xa0\x80\"",
      "\"\xed\x9f\xbf\"",
      "\"\xf0\x8f\xbf\xbf\"",
      "\"\xf0\x90\x80\x80\"",
      "\"\xf4\x8f\xbf\xbf\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xf5\x80\"",
      "\"\xff\"",
      "\"\xe3\x81\"x",
      "{\"\x01\":1}",
      "{\"\\q\":1}",
      "{\"a\":\"\\q\"}",
      "[\"\xc3\"]",
      " \n [ 1 ,\r\n\t2 ] \n",
      "\n\n  x",
      "[\"a\",\n  nul ]",
      "{\"a\"\n:\n\"\\ud800x\"}",
  };
  for (const std::string& text : texts) expect_same_events(text);
}

// Random edits of real texts and random token soups, from a fixed seed so that a failure repeats.
TEST(WireScanner, RandomTextsReadAsNlohmannReadThem) {
  const std::vector<std::string> seeds = {
      testing::fixture("rich_entry.golden.json"),
      testing::fixture("rich_entry_backend.json"),
      R"({"a":[1,-2,3.5e-3,true,false,null,"\u00e9\ud83d\ude00",{"b":{}}],"c":"x\n"})",
  };
  // Single bytes for edits. Those above 0x7f are parts of longer UTF-8 sequences or invalid in it,
  // so edits produce broken text as well as broken structure.
  static const std::string kBytes =
      "{}[],:\"\\ 0123456789-+.eE\ntfnulrsu\x01\x7f\xc3\xa9\xe3\x81\x82\xed\xa0\xf0\x9f\xff";
  // Whole tokens next to unfinished ones, so that a soup gets past its first token often enough to
  // reach deeper states.
  static const char* kAtoms[] = {
      "null", "true", "false", "1.5", "-0",    "1e999",        "[",           "]",
      "{",    "}",    ",",     ":",   "\"k\"", "\"a\\u00e9\"", "\"\\ud800\"", " ",
      "nul",  "01",   "\"x",   "-",   "2e",    "\"\\"};
  testing::RandomEdits random(20261221);
  // Captures the generator by reference so that all draws come from one sequence. The result
  // serves as an index and must be below the bound.
  auto below = [&random](std::size_t bound) { return random.below(bound); };
  for (int round = 0; round < 6000; ++round) {
    std::string text = random.mutate(seeds[below(seeds.size())], kBytes, 6);
    expect_same_events(text);
    std::string soup;
    // Draws from 0 to 23 tokens, so an empty soup can occur.
    for (std::size_t tokens = below(24); tokens > 0; --tokens) {
      // One outcome in three adds a single byte, the others a whole atom.
      soup += below(3) == 0 ? std::string(1, kBytes[below(kBytes.size())])
                            : kAtoms[below(std::size(kAtoms))];
    }
    expect_same_events(soup);
    // Ends the run at the first failing round, since the failed assertion only left the helper.
    // The leading colons are needed because testing alone means the helpers' own namespace here.
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace darurored::wire

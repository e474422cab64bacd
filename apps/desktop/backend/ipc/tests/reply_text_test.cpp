// The reply texts against the JSON conversions and the serializer they stand in for: the same
// bytes for every kind of value in both forms (raw UTF-8 and ASCII-escaped), the entry page and
// the card view field for field, and bytes that are not UTF-8 replaced as the serializer does.
#include "commands/reply_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "commands/view_text.h"
#include "darurored/api/types/dictionary.h"

namespace {

using nemlo_lib::commands::InvalidUtf8;
using nemlo_lib::commands::Json;
using nemlo_lib::commands::JsonText;
using nemlo_lib::commands::reply_text;
namespace view_text = nemlo_lib::commands::view_text;
namespace models = zari::models;

std::string written(const Json& value, bool ascii) {
  JsonText text(ascii);
  text.value(value);
  return text.take();
}

// Every escape, each UTF-8 length at its bounds, and the values around strings.
std::vector<Json> values() {
  // The numbers cover both integer extremes, a double that must keep its ".0", and infinity, which
  // the serializer writes as null. The length 17 given with the NUL string stops it from ending at
  // the embedded NUL; it also takes in the literal's own terminator, so that text ends in a second
  // NUL.
  return {
      nullptr,
      true,
      false,
      0,
      -1,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      0.1,
      1.0,
      -2.5e-300,
      std::numeric_limits<double>::infinity(),
      "",
      "plain text",
      "quote \" backslash \\ slash /",
      "\b\t\n\f\r",
      std::string("nul \0 and \x01\x1f end", 17),
      "del \x7f",
      "\xc2\x80 \xdf\xbf",                  // two bytes, lowest and highest
      "\xe0\xa0\x80 \xef\xbf\xbf",          // three bytes
      "\xe2\x80\xa8 \xe2\x80\xa9",          // line and paragraph separators
      "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf",  // four bytes: a surrogate pair each
      "ɡuːs 家 🏠 mixed\n",
      Json::object(),
      Json::array(),
      Json::array({1, "two", nullptr, Json::array({Json::object()})}),
      {{"b", 1}, {"a", {{"é\"key", "v"}, {"list", {true, false}}}}, {"", nullptr}},
  };
}

TEST(ReplyTextTest, WritesWhatTheSerializerWrites) {
  for (const Json& value : values()) {
    for (const bool ascii : {false, true}) {
      // An indent of -1 selects the compact form without line breaks or spaces between tokens, the
      // form the writer has to match byte for byte.
      EXPECT_EQ(written(value, ascii), value.dump(-1, ' ', ascii))
          << value.dump(-1, ' ', true) << (ascii ? " (ascii)" : "");
    }
    // reply_text takes no form argument; its result equals the ASCII-escaped form.
    EXPECT_EQ(reply_text(value), value.dump(-1, ' ', true));
  }
}

TEST(ReplyTextTest, ReplacesTextThatIsNotUtf8AsTheSerializerDoes) {
  const std::vector<std::string> broken = {
      "\x80",              // a lone continuation byte
      "\xc0\x80",          // an overlong NUL
      "\xe0\x80\xaf",      // an overlong slash
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xf5\x80\x80\x80",  // no such lead byte
      "cut \xe5\xae",      // cut short at the end
      "cut \xe5 here",     // cut short before ASCII
  };
  for (const std::string& text : broken) {
    // The broken text appears as the whole value, inside an array within an object, and as an
    // object key, since keys and values both need the check.
    for (const Json& value : {Json(text), Json{{"k", {1, text}}}, Json{{text, 1}}}) {
      for (const bool ascii : {false, true}) {
        // The raw form must throw as well, although it could copy the bytes through without
        // decoding them.
        EXPECT_THROW(written(value, ascii), InvalidUtf8) << reply_text(value);
      }
      EXPECT_EQ(reply_text(value), value.dump(-1, ' ', true, Json::error_handler_t::replace));
    }
  }
}

// An entry with every field filled, and one with every optional absent and every list empty.
std::vector<models::entry::ZariEntry> entries() {
  // Built by hand so that each optional and list occurs both filled and empty. Many numbers are
  // zero on purpose: a zero must be written as a value, not treated like an absent one.
  models::entry::ZariEntry full;
  full.id = "e1";
  full.lang = "jpn";
  full.headword = "家 \"ie\"";
  full.card = models::entry::ZariEntryCard{"c1", "learning"};
  models::inflection::ZariInflection inflection;
  inflection.id = 1;
  inflection.entry_id = "e1";
  inflection.form = "past";
  inflection.text = "いえだった";
  inflection.homograph = 2;
  inflection.polarity = "positive";
  inflection.tone = "polite";
  inflection.pos = "noun";
  // One translation with text and one without, so a present key with an absent value is compared
  // too.
  inflection.form_translations = {{"eng", "past"}, {"jpn", std::nullopt}};
  inflection.form_sequence = 3;
  inflection.pronunciations.push_back(
      {0, 1, "ie", "いえ", "Tokyo", 2, {{0, 0, "v", "k", 0, "female", "https://x/a.mp3"}}});
  inflection.pronunciations.push_back(
      {1, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}});
  // The same element twice, which brings the comma between list items into the comparison.
  full.inflections = {inflection, inflection};
  models::sense::ZariSense sense;
  sense.id = 0;
  sense.entry_id = "e1";
  sense.homograph = 1;
  sense.pos = "noun";
  // The line break needs escaping deep inside the page, not just in a top-level string.
  sense.definition = "a house\nline two";
  sense.translations["eng"] = {
      models::qualifier::ZariQualifier{0, 0, "eng", "formal"},
      {{0, 0, "eng", "house", {"haus", "hause"}}, {1, 0, "eng", "home", {}}}};
  // Neither a qualifier nor translations: the language key is there, but everything under it is
  // empty.
  sense.translations["kor"] = {std::nullopt, {}};
  sense.examples.push_back({0, 0, {{0, 0, "jpn", "家に帰る"}, {1, 0, "eng", "go home"}}});
  sense.pos_translations = {{"eng", "noun"}, {"jpn", std::nullopt}};
  full.senses = {sense, sense};
  full.pronunciations.push_back(
      {0, "e1", 1, "ie", "いえ", "AmE", 0, {{0, 0, "v", "k", 0, "male", "u"}}});
  full.pronunciations.push_back(
      {1, "e1", 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}});

  models::entry::ZariEntry empty;
  empty.id = "e2";
  empty.lang = "eng";
  empty.headword = "";
  std::vector<models::entry::ZariEntry> all = {full, empty};
  // Adds entries from the fixture, one JSON document per line. Lines that do not parse are
  // skipped, and an unreadable file adds nothing, so callers that need these entries must check
  // the count.
  std::ifstream lines(NEMLO_IPC_ENTRIES);
  for (std::string line; std::getline(lines, line);) {
    auto wire = darurored::api::types::read_modified_dictionary_entry(line);
    if (wire.ok()) all.push_back(models::entry::ZariEntry::from_wire(std::move(wire).value()));
  }
  return all;
}

// Wraps the two-argument to_json as a function returning its result, the shape page_to_json takes
// for converting each entry.
Json tree(const models::entry::ZariEntry& entry) {
  Json json;
  models::entry::to_json(json, entry);
  return json;
}

// The directly written page must equal the page built as a JSON tree and then dumped, so a field
// added, renamed or reordered on one side shows up here.
TEST(ReplyTextTest, EntryPagesAreTheirJsonConversions) {
  const auto all = entries();
  ASSERT_GT(all.size(), 2u);  // the fixture's entries are read too
  for (const std::optional<std::int32_t> next :
       {std::optional<std::int32_t>(2), std::optional<std::int32_t>()}) {
    // Zero entries gives an empty list, one gives a list without a comma, and the full size gives
    // separators between entries.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, all.size()}) {
      sqlite::pagination::Page<models::entry::ZariEntry> page;
      page.entries.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size));
      page.next_page = next;
      EXPECT_EQ(view_text::entry_page(page),
                sqlite::pagination::page_to_json(page, tree).dump(-1, ' ', true));
    }
  }
  sqlite::pagination::Page<models::entry::ZariEntry> broken;
  broken.entries = {all.front()};
  // The byte 0xff occurs nowhere in valid UTF-8, so the page has to take the replacement path. The
  // change is made to a copy; indexing senses.front() relies on the first entry being the filled
  // one.
  broken.entries.front().senses.front().definition = "bad \xff byte";
  EXPECT_EQ(view_text::entry_page(broken),
            sqlite::pagination::page_to_json(broken, tree)
                .dump(-1, ' ', true, Json::error_handler_t::replace));
}

// Compares a card with its fields filled and one with little more than ids and a status, so the
// absent forms are covered by the same check.
TEST(ReplyTextTest, CardsAreTheirJsonConversions) {
  const auto all = entries();
  models::card::ZariCard full;
  full.id = "c1";
  full.entry_id = "e1";
  // The lists are stored as JSON subtrees taken from the converted entry, so this also checks that
  // ready-made JSON is embedded unchanged.
  full.entry = std::make_shared<const models::card::CardEntryFields>(models::card::CardEntryFields{
      "jpn", "家", tree(all.front())["inflections"], tree(all.front())["senses"],
      tree(all.front())["pronunciations"]});
  full.target_lang = "eng";
  full.status = models::card::CardStatus::Known;
  // The three times carry three, zero and nine fractional digits: .123, none and .123456789. Both
  // sides must print each precision alike.
  full.next_review_at = common::Time(std::chrono::milliseconds(1767225600123));
  full.inserted_at = common::Time(std::chrono::seconds(1767225600));
  full.updated_at = common::Time(std::chrono::nanoseconds(1767225600123456789));
  full.synced_at = full.updated_at;
  full.notes = "note \"quoted\"";
  full.accepted_answers = {"いえ", "うち"};
  full.original_url = "https://example.org/?q=1&r=2";
  full.original_page_title = "Title";
  full.original_sentence = "A sentence.";
  // A double with many digits next to a whole one: the first must not be rounded, and 5.0 must not
  // turn into 5.
  full.stability = 3.1234567890123;
  full.difficulty = 5.0;
  full.last_reviewed_at = full.inserted_at;
  models::card::ZariCard bare;
  bare.id = "c2";
  bare.entry_id = "e2";
  bare.status = models::card::CardStatus::Later;
  for (const auto& card : {full, bare}) {
    EXPECT_EQ(view_text::card(card), models::card::to_json(card).dump(-1, ' ', true));
  }
}

}  // namespace

// The card records: status and answer texts, the interface view's keys, the notes-edit argument and
// character truncation.
#include <gtest/gtest.h>

#include <string>

#include "common/uuid.h"
#include "zari/models/card.h"

namespace card = zari::models::card;
using card::Json;

TEST(CardStatusText, ReadsTheThreeWordsAndRejectsAnyOther) {
  EXPECT_EQ(*card::card_status_from_db("learning"), card::CardStatus::Learning);
  EXPECT_EQ(*card::card_status_from_db("later"), card::CardStatus::Later);
  EXPECT_EQ(*card::card_status_from_db("known"), card::CardStatus::Known);
  // The match is exact: a capital letter, an empty text and a trailing space are each refused. The
  // message repeats the bad text as it was, so for the empty one it ends in a space.
  for (const char* bad : {"Known", "", "known "}) {
    auto read = card::card_status_from_db(bad);
    ASSERT_FALSE(read.ok()) << bad;
    EXPECT_EQ(read.error().message(), std::string("unknown card status ") + bad);
  }
}

TEST(CardStatusJson, AcceptsStringOrUnitObjectOnly) {
  EXPECT_EQ(*card::card_status_from_json(Json("later")), card::CardStatus::Later);
  // Besides the plain string, an object with the status as its key is read, provided the value is
  // null. With 1 in place of null the same object fails below. Writing gives the plain string.
  EXPECT_EQ(*card::card_status_from_json(Json::parse(R"({"known":null})")),
            card::CardStatus::Known);
  auto unknown = card::card_status_from_json(Json("done"));
  ASSERT_FALSE(unknown.ok());
  // Only part of the message is compared: it has to list the accepted words, while the wording
  // around them is left open.
  EXPECT_NE(unknown.error().message().find("`learning`, `later`, `known`"), std::string::npos);
  EXPECT_FALSE(card::card_status_from_json(Json::parse(R"({"known":1})")).ok());
  EXPECT_FALSE(card::card_status_from_json(Json(2)).ok());
  EXPECT_EQ(card::to_json(card::CardStatus::Known).dump(), R"("known")");
}

TEST(AcceptedAnswersText, RoundTripsAndRejectsNonStrings) {
  EXPECT_EQ(card::accepted_answers_to_db({}), "[]");
  // The stored text is compact JSON, so quotes inside an answer are escaped and there is no space
  // after the comma. Reading is looser and accepts white space around and between the items.
  EXPECT_EQ(card::accepted_answers_to_db({"a b", "\"q\""}), R"(["a b","\"q\""])");
  EXPECT_TRUE(card::accepted_answers_from_db("[]")->empty());
  EXPECT_EQ(*card::accepted_answers_from_db(" [\"x\", \"y\"] \n"),
            (card::AcceptedAnswers{"x", "y"}));
  // These are a wrong item type, a wrong container, an unclosed array, a bare string and an empty
  // text. The last one matters most: no answers must be stored as "[]", since an empty text does
  // not read as an empty list.
  for (const char* bad : {"[1]", "{}", "[\"x\"", "\"x\"", ""}) {
    EXPECT_FALSE(card::accepted_answers_from_db(bad).ok()) << bad;
  }
}

TEST(CardDefault, IsANewLearningCardWithFreshIds) {
  card::Card a = card::Card::make_default();
  card::Card b = card::Card::make_default();
  EXPECT_TRUE(common::is_canonical_uuid(a.id));
  EXPECT_TRUE(common::is_canonical_uuid(a.entry_id));
  EXPECT_NE(a.id, b.id);
  EXPECT_NE(a.id, a.entry_id);
  EXPECT_EQ(a.target_lang, "eng");
  EXPECT_EQ(a.status, card::CardStatus::Learning);
  EXPECT_TRUE(a.next_review_at.has_value());
  // A new card is due at once, since its review time is not after its creation. The comparisons
  // allow equal times.
  EXPECT_LE(*a.next_review_at, a.inserted_at);
  EXPECT_LE(a.inserted_at, a.updated_at);
  // With no user id the card starts as a guest's, and with no sync time it has not been synced.
  EXPECT_FALSE(a.user_id || a.deleted_at || a.synced_at || a.notes || a.stability);
  EXPECT_TRUE(a.accepted_answers.empty());
}

TEST(ZariCardJson, WritesTheTwentyOneKeysInOrderWithoutOwnerOrDeletion) {
  card::Card source = card::Card::make_default();
  // Owner and deletion time are filled in on purpose. If they were empty, their absence from the
  // output could also mean that empty fields are skipped.
  source.user_id = "f3f7c1de-7d4b-4d0e-9c55-0d1f2b9f8a11";
  source.deleted_at = source.inserted_at;
  source.notes = "n";
  source.stability = 2.5;
  source.accepted_answers = {"cat"};
  // Inflections, senses and pronunciations are all JSON arrays, given in that order. Just the
  // senses hold an item, so swapped arguments would show in the size check below.
  card::CardEntryFields entry{"eng", "cat", Json::array(), Json::array({Json::object()}),
                              Json::array()};
  Json json = card::to_json(card::ZariCard::from(source, entry));

  // Collecting the keys into a vector makes the comparison depend on their order. A missing, extra
  // or moved key fails the test.
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  const std::vector<std::string> expected{"id",
                                          "entry_id",
                                          "lang",
                                          "headword",
                                          "inflections",
                                          "senses",
                                          "pronunciations",
                                          "target_lang",
                                          "status",
                                          "next_review_at",
                                          "inserted_at",
                                          "updated_at",
                                          "synced_at",
                                          "notes",
                                          "accepted_answers",
                                          "original_url",
                                          "original_page_title",
                                          "original_sentence",
                                          "stability",
                                          "difficulty",
                                          "last_reviewed_at"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(json["headword"], "cat");
  EXPECT_EQ(json["senses"].size(), 1u);
  EXPECT_EQ(json["stability"], 2.5);
  // Empty optional fields are written as null with their keys kept, so a reader finds the same set
  // of keys on any card.
  EXPECT_TRUE(json["difficulty"].is_null());
  EXPECT_TRUE(json["synced_at"].is_null());
  EXPECT_EQ(json["accepted_answers"], Json::array({"cat"}));
  // The trailing Z marks the time as UTC.
  EXPECT_EQ(json["inserted_at"].get<std::string>().back(), 'Z');
}

TEST(CardEntryFields, ComeFromAnEntryViewAndNeedEveryField) {
  Json entry = Json::parse(
      R"({"id":"x","lang":"jpn","headword":"猫","card":null,"inflections":[],"senses":[1],"pronunciations":[]})");
  // Keys that the card does not need, here "id" and "card", are passed over. The entry's own id is
  // not among the fields taken.
  auto fields = card::card_entry_fields_from_json(entry);
  ASSERT_TRUE(fields.ok());
  EXPECT_EQ(fields->headword, "猫");
  EXPECT_EQ(fields->senses, Json::array({1}));
  // A missing field is an error, not an empty array, so a damaged entry view cannot pass for an
  // entry without senses.
  entry.erase("senses");
  EXPECT_FALSE(card::card_entry_fields_from_json(entry).ok());
}

TEST(CardInputDecoding, AcceptsObjectAndPairFormsOnly) {
  struct Case {
    const char* text;
    bool ok;
    // Absent notes and null notes both give an empty optional, so a caller cannot tell them apart
    // after parsing.
    std::optional<std::string> notes;
  };
  // The known keys "id" and "notes" may appear once, while an unknown key may repeat. The array
  // form needs exactly two items: ["c1"] fails although the object with just an id is accepted.
  const Case cases[] = {
      {R"({"id":"c1","notes":"hello"})", true, "hello"},
      {R"({"id":"c1","notes":null})", true, std::nullopt},
      {R"({"id":"c1"})", true, std::nullopt},
      {R"({"id":"c1","extra":5})", true, std::nullopt},
      // An ignored value only has to be well-formed: keys may repeat inside it, and it may repeat.
      {R"({"id":"c1","extra":{"id":1,"id":2},"notes":"n"})", true, "n"},
      {R"({"extra":[{"k":[{"a":1,"a":2}]}],"extra":0,"id":"c1"})", true, std::nullopt},
      {R"({"id":"c1","extra":{"a":1,"a":2})", false, std::nullopt},
      {R"({"id":"c1","notes":"a","extra":{},"notes":"b"})", false, std::nullopt},
      {R"(["c1","hello"])", true, "hello"},
      {R"(["c1",null])", true, std::nullopt},
      {R"({"notes":"x"})", false, std::nullopt},
      {R"({"id":"c1","id":"c2"})", false, std::nullopt},
      {R"({"id":"c1","notes":3})", false, std::nullopt},
      {R"(["c1"])", false, std::nullopt},
      {R"(["c1","a","b"])", false, std::nullopt},
      {R"("c1")", false, std::nullopt},
      {R"({"id":)", false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto input = card::parse_card_input(c.text);
    // This check is fatal because the lines below read the parsed value, which exists only on
    // success.
    ASSERT_EQ(input.ok(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(input->id, "c1") << c.text;
    EXPECT_EQ(input->notes, c.notes) << c.text;
  }
}

TEST(TruncateChars, CountsCharactersNotBytes) {
  const std::string ascii500(500, 'a');
  // A text exactly at the limit is returned whole; one character more and the last is cut off.
  EXPECT_EQ(card::truncate_chars(ascii500, 500), ascii500);
  EXPECT_EQ(card::truncate_chars(ascii500 + "b", 500), ascii500);
  EXPECT_EQ(card::truncate_chars(std::nullopt, 5), std::nullopt);
  // An empty text stays an empty text, even with a limit of 0, and does not turn into an absent
  // one.
  EXPECT_EQ(card::truncate_chars(std::string(""), 0), "");

  std::string kana;
  // A cut after 500 bytes would fall inside a character, as 500 is not a multiple of 3. Counting
  // characters keeps 500 of the 501, which is 500 × 3 = 1500 bytes.
  for (int i = 0; i < 501; ++i) kana += "ね";  // three bytes each
  auto cut = card::truncate_chars(kana, 500);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->size(), 1500u);
  // The emoji takes four bytes in UTF-8 and counts as one character, so the two characters kept
  // are five bytes long.
  EXPECT_EQ(card::truncate_chars(std::string("a😀b"), 2), "a😀");
}

TEST(OriginalContext, CutsEachFieldToItsOwnLimit) {
  card::OriginalContext context{std::string(3000, 'u'), std::string(600, 't'),
                                std::string(1000, 's')};
  card::OriginalContext cut = context.truncated();
  // The address is cut from 3000 to 2048 and the title from 600 to 500. The sentence is twice as
  // long as the title's limit and still comes through whole, so the limits are not shared.
  EXPECT_EQ(cut.url->size(), 2048u);
  EXPECT_EQ(cut.page_title->size(), 500u);
  EXPECT_EQ(cut.sentence->size(), 1000u);
}

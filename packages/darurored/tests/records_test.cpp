// The API records' JSON contract: the reading rules on real record shapes, the writers' key sets
// and the validating conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "darurored/api/types/account.h"
#include "darurored/api/types/cards.h"
#include "darurored/api/types/events.h"
#include "darurored/api/types/feedback.h"
#include "darurored/api/types/install.h"
#include "darurored/api/types/reviews.h"
#include "darurored/api/types/settings.h"

namespace darurored::api::types {
namespace {

// Holds the required members and none of the optional ones. The %s is a marker that card_with()
// finds by search, not a printf format, and it sits before the closing brace so that members can
// be added there.
constexpr const char* kCard =
    R"({"accepted_answers":[],"entry_id":"9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a",)"
    R"("id":"0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a","inserted_at":"2024-03-05T07:08:09Z",)"
    R"("server_updated_at":"2024-03-05T07:08:09Z","status":"learning","target_lang":"eng",)"
    R"("updated_at":"2024-03-05T07:08:09Z"%s})";

// The card with `extra` spliced in before the closing brace (",..." or "").
std::string card_with(std::string_view extra) {
  // Replaces the two characters of the marker. A non-empty `extra` must begin with a comma, as it
  // follows the last member directly.
  std::string text = kCard;
  text.replace(text.find("%s"), 2, extra);
  return text;
}

// Changes the first match alone: in a card the time 2024-03-05T07:08:09Z occurs three times and
// only inserted_at is altered. `from` must occur in the text, or replace() throws on the npos
// position.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// A null error_part means that the text must decode; otherwise it is a piece the error message
// must contain. ASSERT_FALSE leaves just this helper, so the calling test goes on with its next
// case.
template <class T>
void expect_decode(std::string_view text, const char* error_part) {
  auto decoded = decode<T>(text);
  if (error_part == nullptr) {
    EXPECT_TRUE(decoded.ok()) << text << "\n" << decoded.error().message();
  } else {
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_NE(decoded.error().message().find(error_part), std::string::npos)
        << decoded.error().message();
  }
}

// Each case changes one thing in a card that otherwise decodes, so the expected message can be
// traced to that change.
TEST(CardDecoding, RulesOfEveryRecord) {
  struct Case {
    std::string text;
    const char* error;  // nullptr: decodes
  };
  const std::string base = card_with("");
  // Null counts as absent for optional members but is a type error for `status`. The number 1e400
  // passes in an unknown member and fails in `stability`, where it must become a double. A
  // repeated `id` fails even with the same value. A thousand open brackets end in "expected value"
  // because the card's own closing brace follows where an element should start. Whitespace after
  // the card is fine, a second value is not.
  const Case cases[] = {
      {base, nullptr},
      {replaced(base, R"("accepted_answers":[],)", ""), "missing field `accepted_answers`"},
      {card_with(R"(,"difficulty":null,"notes":null,"entry":null)"), nullptr},
      {card_with(R"(,"user_id":{"nested":[1,{"deep":null}]})"), nullptr},
      // An unknown member only has to be well-formed: its numbers are never converted and it may
      // nest to any depth.
      {card_with(R"(,"user_id":[1e400,-1E+999,{"n":1)" + std::string(400, '0') + "}]"), nullptr},
      {card_with(R"(,"user_id":)" + std::string(1'000, '[') + std::string(1'000, ']')), nullptr},
      {card_with(R"(,"user_id":)" + std::string(1'000, '{')), "key must be a string"},
      {card_with(R"(,"user_id":)" + std::string(1'000, '[')), "expected value"},
      {card_with(R"(,"user_id":[1e])"), "invalid number"},
      {card_with(R"(,"stability":1e400)"), "number out of range"},
      {card_with(R"(,"id":"0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a")"), "duplicate field `id`"},
      {replaced(base, R"("learning")", R"("Learning")"), "unknown variant `Learning`"},
      {replaced(base, R"("eng")", R"("deu")"), "unknown variant `deu`"},
      {replaced(base, R"("status":"learning")", R"("status":null)"), "invalid type: null"},
      {card_with(R"(,"notes":3)"), "invalid type: integer `3`, expected a string"},
      {replaced(base, "0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a", "not-a-uuid"), "expected a UUID"},
      {replaced(base, "0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a", "0B6F7C1E5D1A4C1E9A576F0E2D3C4B5G"),
       "expected a UUID"},
      {replaced(base, "0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a",
                "0B6F7C1E-5D1A-4C1E-9A57-6F0E2D3C4B5G"),
       "expected a UUID"},
      {replaced(base, "2024-03-05T07:08:09Z", "2024-03-05 07:08:09"), "RFC 3339"},
      {base + " \n\t", nullptr},
      {base + " {}", "trailing characters"},
      {base.substr(0, base.size() - 1), "EOF"},
      {card_with(R"(,"entry":{"headword":"猫"})"), "invalid dictionary entry"},
  };
  for (const Case& c : cases) expect_decode<Card>(c.text, c.error);
}

// Runs of plain characters between escapes, multi-byte characters and whatever ends a string.
TEST(CardDecoding, StringTexts) {
  struct Case {
    std::string notes;    // the JSON text after "notes":
    const char* decoded;  // nullptr: fails with `error`
    const char* error = "";
  };
  // The \x01 literal is split in two because a hex escape in C++ takes all hex digits that follow,
  // and d, e and f are such digits. In the first two cases the raw strings keep their backslashes
  // for the JSON reader to resolve. Byte 0xff can't occur in UTF-8, hence the code point error.
  const Case cases[] = {
      {R"("plain text, then \"quoted\" and \\ \/ \n end")",
       "plain text, then \"quoted\" and \\ / \n end"},
      {R"("caf\u00e9 chat ü x")", "caf\u00e9 chat \u00fc x"},
      {"\"abc\x01"
       "def\"",
       nullptr, "control character"},
      {"\"abc\xff\"", nullptr, "invalid unicode code point"},
  };
  // The note is spliced in as written, quotes included, so a case controls the exact bytes the
  // reader sees.
  for (const Case& c : cases) {
    auto card = decode<Card>(card_with(",\"notes\":" + c.notes));
    if (c.decoded == nullptr) {
      ASSERT_FALSE(card.ok()) << c.notes;
      EXPECT_NE(card.error().message().find(c.error), std::string::npos) << card.error().message();
    } else {
      ASSERT_TRUE(card.ok()) << c.notes << ": " << card.error().message();
      EXPECT_EQ(card->notes, c.decoded);
    }
  }
  // A string cut off in the middle of a run.
  const std::string cut = card_with(R"(,"notes":"abc)");
  // Keeps the text up to and including "abc", which drops the closing quote and the brace, so the
  // input ends inside the string.
  expect_decode<Card>(cut.substr(0, cut.find("abc") + 3), "EOF while parsing a string");
}

// Different spellings of one value must give equal results: UUID forms, whole numbers for doubles,
// and times with an offset.
TEST(CardDecoding, ValueForms) {
  std::string text =
      replaced(card_with(R"(,"stability":4,"difficulty":5.5e-1)"),
               "0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a", "{0B6F7C1E-5D1A-4C1E-9A57-6F0E2D3C4B5A}");
  // 09:08:09.120 at +02:00 is 07:08:09.120 in UTC. The decoded time is an instant, so the offset
  // isn't kept and the writer prints it with Z.
  text = replaced(text, R"("inserted_at":"2024-03-05T07:08:09Z")",
                  R"("inserted_at":"2024-03-05T09:08:09.120+02:00")");
  auto card = decode<Card>(text);
  ASSERT_TRUE(card.ok()) << card.error().message();
  EXPECT_EQ(card->id.to_string(), "0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a");
  EXPECT_EQ(card->stability, 4.0);
  EXPECT_EQ(card->difficulty, 0.55);
  EXPECT_EQ(common::format_rfc3339(card->inserted_at), "2024-03-05T07:08:09.120Z");
  EXPECT_FALSE(card->entry.has_value());

  // A float too small for a double reads as the nearest one: a subnormal, or zero of its sign.
  struct Tiny {
    const char* text;
    double value;
  };
  // 4e-320 is still held, as a subnormal, while 1e-400 becomes zero. The last exponent is larger
  // than a 64-bit integer can hold, so it must not be parsed into one unchecked. Underflow is
  // accepted, whereas 1e400 in a known field is an error.
  for (const Tiny& tiny : {Tiny{"4e-320", 4e-320}, Tiny{"1e-400", 0.0}, Tiny{"-1e-400", -0.0},
                           Tiny{"0.0000001e-99999999999999999999", 0.0}}) {
    auto small = decode<Card>(card_with(std::string(R"(,"difficulty":)") + tiny.text));
    ASSERT_TRUE(small.ok()) << tiny.text << ": " << small.error().message();
    EXPECT_EQ(*small->difficulty, tiny.value) << tiny.text;
    // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(*small->difficulty), std::signbit(tiny.value)) << tiny.text;
  }

  // The form without hyphens and the URN form must give the same id as the braced upper-case one
  // above.
  for (const char* form :
       {"0b6f7c1e5d1a4c1e9a576f0e2d3c4b5a", "urn:uuid:0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a"}) {
    auto other =
        decode<Card>(replaced(card_with(""), "0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a", form));
    ASSERT_TRUE(other.ok()) << form;
    EXPECT_EQ(other->id, card->id);
  }
}

// A page decodes as a whole or not at all: a bad second card is not skipped, and the good first
// one isn't returned without it.
TEST(PageDecoding, OneBadElementFailsThePage) {
  std::string good = card_with("");
  std::string bad = replaced(good, R"("eng")", R"("deu")");
  expect_decode<CardsPage>(R"({"entries":[)" + good + "," + good + R"(],"metadata":{"limit":2}})",
                           nullptr);
  expect_decode<CardsPage>(R"({"entries":[)" + good + "," + bad + R"(],"metadata":{"limit":2}})",
                           "unknown variant `deu`");
  // An empty list of entries is fine, but the metadata must still hold its limit.
  expect_decode<CardsPage>(R"({"entries":[],"metadata":{}})", "missing field `limit`");
  // A comma before the closing bracket is refused, as strict JSON demands.
  expect_decode<CardsPage>(R"({"entries":[)" + good + R"(,],"metadata":{"limit":2}})",
                           "expected value");
}

TEST(ReviewDecoding, RatingMustBeAnI32) {
  // %r marks the place of the rating and is filled by replaced(), so a case can pass a number or a
  // quoted string.
  const std::string review =
      R"({"card_id":"0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a","id":"3c2b1a09-8f7e-4d6c-9b5a-4f3e2d1c0b9a",)"
      R"("inserted_at":"2024-03-05T07:08:09Z","rating":%r,"reviewed_at":"2024-03-05T07:08:09Z",)"
      R"("updated_at":"2024-03-05T07:08:09Z","mode":"flip"})";
  auto page = [&](std::string_view rating) {
    return R"({"entries":[)" + replaced(review, "%r", rating) + R"(],"metadata":{"limit":1}})";
  };
  expect_decode<ReviewsPage>(page("3"), nullptr);
  // The lowest 32-bit value decodes, so the reader checks the integer type and not whether the
  // number is a sensible rating.
  expect_decode<ReviewsPage>(page("-2147483648"), nullptr);
  // A fraction of zero doesn't make it an integer: the form of the number decides, and 3.0 is
  // refused.
  expect_decode<ReviewsPage>(page("3.0"), "invalid type: floating point `3.0`, expected i32");
  expect_decode<ReviewsPage>(page(R"("3")"), R"(invalid type: string "3", expected i32)");
  // 2147483648 is 2^31, one more than an i32 can hold. It is reported as an invalid value and not
  // wrapped to a negative one.
  expect_decode<ReviewsPage>(page("2147483648"), "invalid value: integer `2147483648`");
  auto decoded = decode<ReviewsPage>(page("4"));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->entries[0].mode, ReviewMode::Flip);
  EXPECT_EQ(decoded->entries[0].duration_ms, std::nullopt);
}

TEST(OtherDecoding, RequiredOptionalAndEnumFields) {
  const std::string profile =
      R"({"email":"a@b.c","id":"0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a","locale":"en","username":"a"%s})";
  auto profile_with = [&](std::string_view extra) { return replaced(profile, "%s", extra); };
  expect_decode<UserProfile>(profile_with(""), nullptr);
  // Null is the same as leaving `role` out, but a text that is present must be a known variant.
  expect_decode<UserProfile>(profile_with(R"(,"role":null)"), nullptr);
  expect_decode<UserProfile>(profile_with(R"(,"role":"owner")"), "unknown variant `owner`");
  expect_decode<UserProfile>(replaced(profile_with(""), R"("en")", R"("fr")"),
                             "unknown variant `fr`");
  expect_decode<UserProfile>(replaced(profile_with(""), R"("email":"a@b.c",)", ""),
                             "missing field `email`");

  // Nests the profile built above, so the session's `user` is a full record with its own required
  // members.
  const std::string session = R"({"token":"t","user":)" + profile_with("") + "}";
  expect_decode<CreateSessionResponse>(session, nullptr);
  expect_decode<CreateSessionResponse>(replaced(session, R"("token":"t",)", ""),
                                       "missing field `token`");

  // An empty object and an explicit null both mean that there are no parameters yet.
  expect_decode<FsrsParameters>("{}", nullptr);
  expect_decode<FsrsParameters>(R"({"parameters":null})", nullptr);
  // The object may be missing, but once it is there its own required members apply.
  expect_decode<FsrsParameters>(R"({"parameters":{"params":[1,2.5],"review_count":3}})",
                                "missing field `trained_at`");

  const std::string setting =
      R"({"settings":[{"kind":"voices","updated_at":"2024-03-05T07:08:09Z"%s}]})";
  // `value` is required yet may be null: null decodes to a null value, while leaving the member
  // out is an error. This differs from optional fields, where the two mean the same.
  auto settings = decode<UserSettings>(replaced(setting, "%s", R"(,"value":null)"));
  ASSERT_TRUE(settings.ok());
  EXPECT_TRUE(settings->settings[0].value.is_null());
  expect_decode<UserSettings>(replaced(setting, "%s", ""), "missing field `value`");
  expect_decode<UserSettings>(replaced(replaced(setting, "%s", R"(,"value":1)"), "voices", "theme"),
                              "unknown variant `theme`");

  expect_decode<Install>(
      R"({"id":"0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a","inserted_at":"2024-03-05T07:08:09Z",)"
      R"("os":"linux","platform":"desktop","version":"1"})",
      "missing field `last_launch_at`");
  // The id "fb-1" is no UUID, yet the complaint is about `entry`, so feedback ids aren't held to
  // the UUID form.
  expect_decode<FeedbackReport>(
      R"({"id":"fb-1","issue":"pos","user":{"id":"0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a","username":"a"}})",
      "missing field `entry`");
}

TEST(Writers, AbsentFieldsAreLeftOut) {
  // Unset times, status, notes and an empty list of answers are all missing from the output below.
  // target_lang is written though never set here, since it has a default.
  CardParamsCard card;
  card.id = *common::Uuid::parse("0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a");
  card.entry_id = card.id;
  EXPECT_EQ(to_json_value(card).dump(),
            R"({"entry_id":"0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a",)"
            R"("id":"0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a","target_lang":"eng"})");
  // Infinity has no JSON form, so the number reads back as null.
  card.stability = std::numeric_limits<double>::infinity();
  // The sum is not exactly 0.3. The writer gives the 17 digits needed to read the same double
  // back, without rounding.
  card.difficulty = 0.1 + 0.2;
  EXPECT_EQ(to_json_value(card)["stability"], nullptr);
  EXPECT_EQ(to_json_value(card)["difficulty"].dump(), "0.30000000000000004");

  UpdateUserParams update;
  EXPECT_EQ(to_json_text(update), "{}");
  update.time_zone = "Europe/Paris";
  EXPECT_EQ(to_json_text(update), R"({"time_zone":"Europe/Paris"})");
  // The list is written even when empty, unlike a card's accepted_answers, so the body always has
  // its `settings` member.
  EXPECT_EQ(to_json_text(UpdateUserSettingsParams{}), R"({"settings":[]})");

  IngestParams batch;
  // The name can't be given as a plain string: it passes through try_from(), which checks its
  // length. The nullopt slots are optional and leave no trace in the text.
  batch.events.push_back({std::nullopt, *IngestParamsEventsItemName::try_from("app.open"),
                          *common::parse_rfc3339("2024-03-05T07:08:09Z"), std::nullopt,
                          std::nullopt});
  EXPECT_EQ(to_json_text(batch),
            R"({"events":[{"name":"app.open","occurred_at":"2024-03-05T07:08:09Z"}]})");
  // Given as version, os and below as b, a, but written in sorted order, so the text doesn't
  // depend on how the caller built the object.
  batch.context = nlohmann::json{{"version", "0.1.0"}, {"os", "linux"}};
  batch.events[0].props = nlohmann::json{{"b", 1}, {"a", "x"}};
  EXPECT_EQ(to_json_text(batch),
            R"({"context":{"os":"linux","version":"0.1.0"},"events":[{"name":"app.open",)"
            R"("occurred_at":"2024-03-05T07:08:09Z","props":{"a":"x","b":1}}]})");
}

TEST(Conversions, EnumsFromTextAreExact) {
  EXPECT_EQ(*try_from<CardTargetLang>("jpn"), CardTargetLang::Jpn);
  // Matching has no case folding, no trimming and no prefixes, and the empty text is not a
  // default.
  for (const char* text : {"JPN", "jp", " jpn", ""}) {
    auto lang = try_from<CardTargetLang>(text);
    ASSERT_FALSE(lang.ok()) << text;
    EXPECT_EQ(lang.error().message(), "invalid value");
    // The message is the same for all bad texts, so code that must recognise this failure goes by
    // the error's type.
    ASSERT_TRUE(lang.error().find<error::ConversionError>());
  }
  // The first star opens the result, the second the optional inside it.
  EXPECT_EQ(**locale_from(std::string("en")), UpdateUserParamsLocale::En);
  // No text is a success that holds an empty optional. An empty text, tested below, is an error:
  // absent and empty are different things here.
  EXPECT_FALSE(locale_from(std::nullopt)->has_value());
  for (const char* text : {"EN", "en-US", ""}) {
    auto locale = locale_from(std::string(text));
    ASSERT_FALSE(locale.ok()) << text;
    EXPECT_EQ(locale.error().message(), "invalid value");
  }
}

TEST(Conversions, EventNamesCountCharactersNotBytes) {
  std::string japanese;
  // Each character takes three bytes in UTF-8, so the name is 128 characters but 384 bytes long. A
  // limit on bytes would refuse it.
  for (int i = 0; i < 128; ++i) japanese += "語";
  struct Case {
    std::string name;
    bool ok;
  };
  // The limit is inclusive: 128 passes and 129 fails, for ASCII and for Japanese plus one letter.
  // There is no lower limit, so the empty name is accepted.
  for (const Case& c : {Case{std::string(128, 'a'), true}, Case{std::string(129, 'a'), false},
                        Case{japanese, true}, Case{japanese + "a", false}, Case{"", true}}) {
    auto name = IngestParamsEventsItemName::try_from(c.name);
    EXPECT_EQ(name.ok(), c.ok) << c.name.size();
    if (!name.ok()) {
      EXPECT_EQ(name.error().message(), "longer than 128 characters");
    }
  }
}

TEST(FeedbackArgument, ReadWrittenAndShown) {
  const char* entry = R"("entry_id":"9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a")";
  // Both texts must give the same report: notes left out or null are equal, and the unknown member
  // x is ignored.
  for (std::string text :
       {std::string("{") + entry + R"(,"issue":"spelling"})",
        std::string("{") + entry + R"(,"issue":"spelling","notes":null,"x":1})"}) {
    auto report = read_feedback_report_argument(text);
    ASSERT_TRUE(report.ok()) << report.error().message();
    EXPECT_FALSE(report->notes.has_value());
    // Notes that came in as null aren't written back as null; the member is dropped.
    EXPECT_FALSE(to_json_value(*report).contains("notes"));
    // The debug text prints the variant name Spelling, while JSON uses "spelling", so the two
    // can't be exchanged.
    EXPECT_EQ(report->debug_string(),
              "CreateFeedbackReportParamsFeedbackReport { entry_id: "
              "9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a, issue: Spelling, notes: None }");
  }
  // Reading turns \" and \n into a real quote and line break, and debug_string() escapes them
  // again. The expected text therefore looks like the input, now inside Some(...).
  auto noted = read_feedback_report_argument(std::string("{") + entry +
                                             R"(,"issue":"audio","notes":"say \"hi\"\n"})");
  ASSERT_TRUE(noted.ok());
  EXPECT_TRUE(noted->debug_string().ends_with(R"(issue: Audio, notes: Some("say \"hi\"\n") })"))
      << noted->debug_string();
  // An issue outside the known variants fails the whole argument, as does an entry_id that isn't a
  // UUID in the check after it.
  EXPECT_FALSE(
      read_feedback_report_argument(std::string("{") + entry + R"(,"issue":"typo"})").ok());
  EXPECT_FALSE(read_feedback_report_argument(R"({"entry_id":"42","issue":"pos"})").ok());
}

}  // namespace
}  // namespace darurored::api::types

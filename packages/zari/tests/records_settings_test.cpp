// User-setting values and kinds, the setting view, and the account view.
#include <gtest/gtest.h>

#include "zari/models/account.h"
#include "zari/models/review.h"
#include "zari/models/user_setting.h"

namespace us = zari::models::user_setting;
using us::Json;

namespace {
// This text marks valid JSON that fits no kind of value. The tests compare against it to tell that
// case from text that is not JSON at all.
constexpr const char* kNoVariant = "data did not match any variant of untagged enum SettingValue";

common::Time at(std::int64_t seconds) {
  return common::Time(std::chrono::seconds(seconds));
}
}  // namespace

TEST(SettingValueReading, TriesTheVariantsInOrder) {
  struct Case {
    const char* text;
    // The indexes are 0 for null, 1 for a boolean, 2 for an unsigned 32-bit number, 3 for a string
    // and 4 for the nested map of switches.
    std::size_t variant;  // index into SettingValue, or npos for a failure
  };
  constexpr std::size_t kFails = std::string::npos;
  const Case cases[] = {
      {"null", 0},
      {"true", 1},
      {" false ", 1},
      {"15", 2},
      {"0", 2},
      {"4294967295", 2},
      {R"("15")", 3},
      {"{}", 4},
      {R"({"jpn":{"a":true,"b":false}})", 4},
      {"15.0", kFails},
      {"1e1", kFails},
      {"-1", kFails},
      {"4294967296", kFails},
      {R"({"jpn":true})", kFails},
      {R"({"jpn":{"a":1}})", kFails},
      {"[]", kFails},
  };
  // 4294967295 is the largest 32-bit value; one more is refused and does not wrap to 0. Numbers
  // must be written as plain integers, so 15.0 and 1e1 fail although their values are whole.
  for (const Case& c : cases) {
    auto value = us::parse_setting_value(c.text);
    if (c.variant == kFails) {
      ASSERT_FALSE(value.ok()) << c.text;
      EXPECT_EQ(value.error().message(), kNoVariant) << c.text;
    } else {
      ASSERT_TRUE(value.ok()) << c.text;
      EXPECT_EQ(value->index(), c.variant) << c.text;
    }
  }
  EXPECT_EQ(std::get<std::uint32_t>(*us::parse_setting_value("15")), 15u);
}

TEST(SettingValueReading, ReportsTheSyntaxErrorOfBrokenText) {
  for (const char* bad : {"", "tru", "1 2", "{\"a\":"}) {
    auto value = us::parse_setting_value(bad);
    ASSERT_FALSE(value.ok()) << bad;
    // Broken text must keep the parser's own complaint. "1 2" belongs here because a second value
    // after the first is a syntax error.
    EXPECT_NE(value.error().message(), kNoVariant) << bad;
  }
}

TEST(SettingValueWriting, IsCompactAndRoundTrips) {
  // The samples have no spaces and their keys are in alphabetical order, so the written text can
  // be compared with the input character by character.
  const char* texts[] = {"null", "true", "4294967295", R"("flip")",
                         R"({"eng":{"v1":true},"jpn":{}})"};
  for (const char* text : texts) {
    auto value = us::parse_setting_value(text);
    ASSERT_TRUE(value.ok()) << text;
    EXPECT_EQ(us::setting_value_to_text(*value), text);
  }
}

TEST(SettingKindText, MatchesTheFourKindsExactly) {
  EXPECT_EQ(*us::setting_kind_from_text("voices"), us::SettingKind::Voices);
  EXPECT_EQ(us::to_text(us::SettingKind::ReviewReminder), "review_reminder");
  auto bad = us::setting_kind_from_text("Voices");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "unknown setting kind Voices");
  EXPECT_EQ(*us::setting_kind_from_json(Json("session_budget")), us::SettingKind::SessionBudget);
  // An unknown kind is refused from JSON as it is from text; there is no fallback kind.
  EXPECT_FALSE(us::setting_kind_from_json(Json("theme")).ok());
}

TEST(ZariSettingConversion, FailsTheWholeListAtTheFirstBadRow) {
  std::vector<us::UserSetting> rows{{"answer_mode", R"("type")", at(10), true},
                                    {"session_budget", "null", at(20), false}};
  auto settings = us::to_zari_settings(rows);
  ASSERT_TRUE(settings.ok());
  ASSERT_EQ(settings->size(), 2u);
  // The pending mark is true on this row but is not part of the view. The value appears as JSON,
  // not as a quoted copy of the stored text.
  EXPECT_EQ(us::to_json((*settings)[0]).dump(),
            R"({"kind":"answer_mode","value":"type","updated_at":"1970-01-01T00:00:10Z"})");

  // The two good rows stay in front, so the failure shows that nothing is returned for them
  // either.
  rows.push_back({"theme", "1", at(30), false});
  auto failed = us::to_zari_settings(rows);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "unknown setting kind theme");

  // Now the kind is known and the value is valid JSON, but a language must map to an object of
  // switches, not to a bare true. The error comes from the value this time.
  rows.back() = {"voices", R"({"eng":true})", at(30), false};
  EXPECT_EQ(us::to_zari_settings(rows).error().message(), kNoVariant);
}

TEST(ZariAccountJson, HasExactlyEmailThenUsername) {
  // The third field is the token. Comparing the whole JSON text below makes sure that neither it
  // nor the user id reaches the view.
  zari::models::account::Account account{"u1",         "a@b.c",      "secret",
                                         std::nullopt, std::nullopt, "ann"};
  auto json =
      zari::models::account::to_json(zari::models::account::ZariAccount::from(std::move(account)));
  EXPECT_EQ(json.dump(), R"({"email":"a@b.c","username":"ann"})");
}

TEST(ReviewDefault, RatesThreeWithOptionalFieldsEmpty) {
  auto review = zari::models::review::Review::make_default();
  EXPECT_EQ(review.rating, 3);
  // The review and its card get separate ids. A caller recording a real review has to replace the
  // card id with that of an existing card.
  EXPECT_NE(review.id, review.card_id);
  // The optional fields are tested for presence, so a stored duration of 0 would fail here too.
  EXPECT_FALSE(review.synced_at || review.duration_ms || review.mode || review.user_id);
}

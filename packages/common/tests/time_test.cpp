// The three time texts and the accepted reading forms.
#include "common/time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/clock.h"

namespace {

using namespace std::chrono_literals;

// Checks how instants are written and read as database, RFC 3339 and query texts, and how the
// clock can be faked. Expected instants are mostly built here from Unix seconds plus nanoseconds,
// around one fixed moment, so they don't depend on the readers under test. The database reader is
// tested for the many shapes it takes and for agreement between its fast and general paths, the
// RFC 3339 reader for its narrower set.
common::Time at(std::int64_t unix_seconds, std::int64_t nanos = 0) {
  return common::Time(std::chrono::seconds(unix_seconds) + std::chrono::nanoseconds(nanos));
}

constexpr std::int64_t k20260912 = 1789200930;  // 2026-09-12 08:15:30 UTC

TEST(Time, FormatsWithTheFewestFractionDigits) {
  struct Case {
    std::int64_t nanos;
    const char* db;
    const char* rfc;
  };
  // The fraction has 0, 3, 6 or 9 digits, the smallest of these that loses nothing: 120
  // milliseconds gives .120, not .12, and a single nanosecond needs all nine.
  const Case cases[] = {
      {0, "2026-09-12 08:15:30+00:00", "2026-09-12T08:15:30Z"},
      {120'000'000, "2026-09-12 08:15:30.120+00:00", "2026-09-12T08:15:30.120Z"},
      {123'456'000, "2026-09-12 08:15:30.123456+00:00", "2026-09-12T08:15:30.123456Z"},
      {123'456'789, "2026-09-12 08:15:30.123456789+00:00", "2026-09-12T08:15:30.123456789Z"},
      {1, "2026-09-12 08:15:30.000000001+00:00", "2026-09-12T08:15:30.000000001Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::format_db_time(at(k20260912, c.nanos)), c.db);
    EXPECT_EQ(common::format_rfc3339(at(k20260912, c.nanos)), c.rfc);
    EXPECT_EQ(common::format_query_time(at(k20260912, c.nanos)), c.rfc);
    EXPECT_EQ(*common::parse_db_time(c.db), at(k20260912, c.nanos));
    EXPECT_EQ(*common::parse_rfc3339(c.rfc), at(k20260912, c.nanos));
  }
  // Before 1970 the division into days must round down: second -1 is day -1 plus 86399 seconds,
  // not day 0 with a negative time.
  EXPECT_EQ(common::format_db_time(at(-1)), "1969-12-31 23:59:59+00:00");
}

TEST(Time, LaterInstantsGiveGreaterDatabaseTexts) {
  const common::Time base = at(k20260912);
  // Texts must sort as their instants do. A whole second continues with '+' where a fraction has
  // '.', and '+' comes first in ASCII; a 'Z' there would sort after the fraction and break the
  // order.
  const std::vector<common::Time> ascending = {base,       base + 1ns,   base + 1us,
                                               base + 1ms, base + 999ms, base + 1s};
  for (std::size_t i = 1; i < ascending.size(); ++i) {
    EXPECT_LT(common::format_db_time(ascending[i - 1]), common::format_db_time(ascending[i]));
  }
}

TEST(Time, ReadsTheDatabaseShapes) {
  // Seconds may be left out, and a text with no offset is UTC. An offset is subtracted, so
  // 10:15:30+02:00 and 07:45:30-00:30 both mean 08:15:30. The tenth fraction digit is dropped. A
  // bare number is a Julian day, which starts at noon: 2440587.5 is the Unix epoch and 2440588 is
  // half a day, 43200 seconds, later.
  const std::vector<std::pair<const char*, common::Time>> accepted = {
      {"2026-09-12 08:15", at(k20260912 - 30)},
      {"2026-09-12T08:15:30", at(k20260912)},
      {"2026-09-12 08:15:30Z", at(k20260912)},
      {"2026-09-12 08:15:30.5", at(k20260912, 500'000'000)},
      {"2026-09-12 10:15:30+02:00", at(k20260912)},
      {"2026-09-12 07:45:30-00:30", at(k20260912)},
      {"2026-09-12 08:15:30.1234567891", at(k20260912, 123'456'789)},
      {"2440587.5", at(0)},
      {"2440588", at(43200)},
  };
  for (const auto& [text, expected] : accepted) {
    auto parsed = common::parse_db_time(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(*parsed, expected) << text;
  }
  for (const char* bad : {"", "2026-09-12", "2026-9-12 08:15", "2026-09-12 08", "2026-13-01 00:00",
                          "2026-02-30 00:00", "2026-09-12 08:15:30+0200", "2026-09-12 08:15:30 ",
                          "abc", "1.2.3", "2026-09-12 08:15:30."}) {
    auto parsed = common::parse_db_time(bad);
    ASSERT_FALSE(parsed.ok()) << bad;
    // The message quotes the input unchanged, including the trailing space of one case.
    EXPECT_EQ(parsed.error().message(), std::string("Invalid datetime ") + bad);
  }
  // A number too long for a double is refused, not thrown out of the reader as out_of_range.
  for (const std::string& huge : {std::string(400, '9'), std::string(400, '9') + ".5"}) {
    auto parsed = common::parse_db_time(huge);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message(), "Invalid datetime " + huge);
  }
}

// The stored form has a fast reader of its own; each text is read again in the equivalent form
// ("T" and "Z") that only the general reader takes, and both must agree on the instant or the
// error.
TEST(Time, StoredFormReadsAsTheGeneralReaderDoes) {
  // No expected results are listed, because the last loop only compares the two readers. The dates
  // cover the leap year rules, where 2000 has a 29 February and 2100 has none, and fields at or
  // just past their limits. The years near 1677 and 2262 are tried because a signed 64-bit count
  // of nanoseconds from 1970 runs out there.
  std::vector<std::string> texts = {
      "2026-09-12 08:15:30+00:00",       "2024-02-29 23:59:59+00:00",
      "2023-02-29 00:00:00+00:00",       "2100-02-29 00:00:00+00:00",
      "2000-02-29 12:00:00+00:00",       "2026-04-31 00:00:00+00:00",
      "2026-12-31 23:59:60+00:00",       "2026-12-31 24:00:00+00:00",
      "2026-12-31 23:60:00+00:00",       "2026-12-31 23:59:61+00:00",
      "2026-00-10 00:00:00+00:00",       "2026-13-10 00:00:00+00:00",
      "2026-01-00 00:00:00+00:00",       "1678-01-01 00:00:00+00:00",
      "1677-12-31 23:59:59+00:00",       "2261-12-31 23:59:59.999999999+00:00",
      "2262-01-01 00:00:00+00:00",       "1969-12-31 23:59:59.999+00:00",
      "2026-09-12 08:15:30.+00:00",      "2026-09-12 08:15:30.1a+00:00",
      "2026-09-12 08:15:3a+00:00",       "2026-09-1a 08:15:30+00:00",
      "2026-09-12 08:15:30..1+00:00",    "2026-09-12 08:15:30.1.2+00:00",
      "2026-09-12 08:15:30.-1+00:00",    "2026-09-12 08:15:30 +00:00",
      "2026-09-12 08:15:30+00:00+00:00", "-026-09-12 08:15:30+00:00",
      "2026-09-1: 08:15:30+00:00",       "2026-09-12 0::15:30+00:00",
      "2026-09-12 08:15:3:+00:00",
  };
  std::string fraction;
  for (char digit : std::string("123456789012")) {
    fraction += digit;
    // The fraction grows from one digit to twelve, passing the nine that nanoseconds can hold. The
    // second text puts a lone 1 in the last place: the third round gives .001, and from the tenth
    // on the 1 is below a nanosecond.
    texts.push_back("2026-09-12 08:15:30." + fraction + "+00:00");
    texts.push_back("1970-01-01 00:00:00." + std::string(fraction.size() - 1, '0') + "1+00:00");
  }
  // A character just below '0' or just above '9', or any other, at each place of a long fraction.
  for (std::size_t place = 0; place < 10; ++place) {
    for (char bad : {'/', ':', 'a', ' ', '\x80'}) {
      std::string digits = "1234567890";
      digits[place] = bad;
      texts.push_back("2026-09-12 08:15:30." + digits + "+00:00");
    }
  }
  for (std::int64_t step = 0; step < 200; ++step) {
    // The steps run from -9,000,000,000 to 8,934,567,943 seconds, spreading 200 instants over both
    // sides of 1970. The remainder keeps the nanoseconds below one second.
    const std::int64_t seconds = -9'000'000'000 + step * 90'123'457;
    texts.push_back(common::format_db_time(at(seconds, (step * 987'654'321) % 1'000'000'000)));
  }
  for (const std::string& text : texts) {
    std::string general = text;
    // The date fills offsets 0 to 9, so offset 10 is the separator. The size check comes first
    // because the texts include malformed ones.
    if (general.size() > 10 && general[10] == ' ') general[10] = 'T';
    if (general.ends_with("+00:00")) general.replace(general.size() - 6, 6, "Z");
    auto fast = common::parse_db_time(text);
    auto slow = common::parse_db_time(general);
    ASSERT_EQ(fast.ok(), slow.ok()) << text;
    if (fast.ok()) {
      EXPECT_EQ(*fast, *slow) << text;
    } else {
      // Only the first reader's message is compared with the text, since the other was given the
      // rewritten form.
      EXPECT_EQ(fast.error().message(), "Invalid datetime " + text);
    }
  }
}

TEST(Time, Rfc3339ConvertsOffsetsAndRefusesOtherShapes) {
  EXPECT_EQ(*common::parse_rfc3339("2024-03-05T09:08:09+02:00"),
            *common::parse_rfc3339("2024-03-05T07:08:09Z"));
  // The offset moves 09:08:09 back to 07:08:09, and .12 comes out as .120 because fractions are
  // written in groups of three digits.
  EXPECT_EQ(common::format_rfc3339(*common::parse_rfc3339("2024-03-05T09:08:09.12+02:00")),
            "2024-03-05T07:08:09.120Z");
  // A space separator, missing seconds and a missing offset are all refused here, though the
  // database reader takes each of them.
  for (const char* bad : {"2024-03-05 07:08:09Z", "2024-03-05T07:08Z", "2024-03-05T07:08:09",
                          "2024-03-05T07:08:09.Z", "2024-03-05T07:08:09Zjunk"}) {
    EXPECT_FALSE(common::parse_rfc3339(bad).ok()) << bad;
  }
}

TEST(Clock, FakeTimeHoldsUntilReleased) {
  {
    // The inner block ends the fake clock's life, so the last check reads the real time again.
    common::clock::ScopedFakeClock fake(at(k20260912));
    EXPECT_EQ(common::clock::now(), at(k20260912));
    fake.advance(90s);
    EXPECT_EQ(common::clock::now(), at(k20260912 + 90));
  }
  EXPECT_GT(common::clock::now(), at(k20260912 - 86400 * 365));
}

}  // namespace

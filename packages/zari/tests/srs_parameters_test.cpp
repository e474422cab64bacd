// The stored form of trained scheduler parameters.
#include <gtest/gtest.h>

#include "zari/srs/parameters.h"

namespace zari::srs::parameters {
namespace {

// Checks the settings key and both directions of the stored text, to_text and from_text. Writing
// has one exact form, whereas reading is wider: it also takes a positional array, unknown keys and
// times with an offset. A missing or mistyped field makes the whole text unreadable.
TEST(SrsParameters, KeyNamesTheUser) {
  EXPECT_EQ(parameters_key("5f0c9a0e-0000-4000-8000-000000000001"),
            "fsrs_parameters:5f0c9a0e-0000-4000-8000-000000000001");
}

// 0.212f is written as 0.212 and not with the digits of its double value, and whole floats keep
// ".0". A time shows its fraction only if it has one.
TEST(SrsParameters, WritesShortestFloatsAndExactFractions) {
  TrainedParameters trained{
      {0.212f, 1.0f, 36500.0f, 0.1f}, *common::parse_rfc3339("2026-09-18T10:00:00.250Z"), 1234};
  EXPECT_EQ(to_text(trained),
            R"({"params":[0.212,1.0,36500.0,0.1],"trained_at":"2026-09-18T10:00:00.250Z",)"
            R"("review_count":1234})");
  auto back = from_text(to_text(trained));
  ASSERT_TRUE(back.ok()) << back.error().chain();
  EXPECT_EQ(*back, trained);
  trained.trained_at = *common::parse_rfc3339("2026-09-18T10:00:00Z");
  EXPECT_NE(to_text(trained).find(R"("trained_at":"2026-09-18T10:00:00Z")"), std::string::npos);
}

// The length of the parameter list is not judged at this step, so two values or none still read.
// The review count must be a whole number that is not negative.
TEST(SrsParameters, ReadsObjectsAndArraysWholeOrNotAtAll) {
  struct Case {
    const char* text;
    bool reads;
  };
  const Case cases[] = {
      {R"({"params":[1,2],"trained_at":"2026-09-18T10:00:00Z","review_count":3,"x":1})", true},
      {R"([[1,2],"2026-09-18T12:00:00+02:00",3])", true},
      {R"({"params":[],"trained_at":"2026-09-18T10:00:00Z","review_count":0})", true},
      {R"({"params":[1,2],"trained_at":"2026-09-18T10:00:00Z"})", false},
      {R"({"params":[1,"2"],"trained_at":"2026-09-18T10:00:00Z","review_count":3})", false},
      {R"({"params":[1],"trained_at":"yesterday","review_count":3})", false},
      {R"({"params":[1],"trained_at":"2026-09-18T10:00:00Z","review_count":-1})", false},
      {R"({"params":[1],"trained_at":"2026-09-18T10:00:00Z","review_count":1.5})", false},
      {R"([[1,2],"2026-09-18T10:00:00Z"])", false},
      {R"(not json)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(from_text(c.text).ok(), c.reads) << c.text;
  // 12:00 at offset +02:00 is 10:00 in UTC, so the offset is applied and not just skipped.
  EXPECT_EQ(from_text(R"([[1,2],"2026-09-18T12:00:00+02:00",3])")->trained_at,
            *common::parse_rfc3339("2026-09-18T10:00:00Z"));
}

}  // namespace
}  // namespace zari::srs::parameters

// The nesting bound on outside JSON text.
#include "common/json.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

// Well-formed text exactly `levels` arrays deep and 2 * levels characters long: 3 gives "[[[]]]",
// 0 gives empty text.
std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(JsonDepth, CountsContainersOutsideStringsOnly) {
  struct Case {
    std::string text;
    std::size_t max_depth;
    // Strict: a depth equal to max_depth expects false.
    bool deeper;
  };
  for (const Case& c : {
           // An escaped quote keeps its string open, while an escaped backslash lets the next
           // quote close it. In "]]]][[" the stray closers must not earn credit: a plain sum would
           // end at -2 and miss the depth of 2.
           Case{"", 0, false},
           Case{"42", 0, false},
           Case{"[]", 0, true},
           Case{"[]", 1, false},
           Case{R"({"a":[{"b":1}]})", 3, false},
           Case{R"({"a":[{"b":1}]})", 2, true},
           Case{"[[],[],[]]", 2, false},
           Case{R"(["[[[[", "{{{{"])", 1, false},
           Case{R"(["\"[[[["])", 1, false},
           Case{R"(["\\", [[]]])", 2, true},
           Case{"]]]][[", 1, true},
           Case{nested(128), 128, false},
           Case{nested(129), 128, true},
       }) {
    EXPECT_EQ(json::nests_deeper_than(c.text, c.max_depth), c.deeper)
        << c.text << " " << c.max_depth;
  }
}

TEST(JsonDepth, ParseRefusesTextPastTheBoundAndReadsTheRest) {
  // Balanced brackets, so only the depth can get this text refused; the lone "{" below is shallow
  // but incomplete.
  EXPECT_TRUE(json::parse(nested(200'000)).is_discarded());
  EXPECT_TRUE(json::parse("{").is_discarded());
  // dump() writes no white space, so two characters per level show that a text exactly at the
  // bound keeps every level.
  EXPECT_EQ(json::parse(nested(json::kMaxDepth)).dump().size(), 2 * json::kMaxDepth);
  EXPECT_EQ(json::parse(R"({"a":[1]})"), nlohmann::json::parse(R"({"a":[1]})"));

  EXPECT_TRUE(json::check_depth(nested(3), 3).ok());
  auto refused = json::check_depth(nested(4), 3);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "JSON nests deeper than 3 levels");
}

}  // namespace
}  // namespace common

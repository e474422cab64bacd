// The chained error value and Result.
#include "common/error.h"

#include <gtest/gtest.h>

namespace {

// Checks that an error gathers context on its way up through Result and Status, and that attached
// details and the not-found mark survive the wrapping. A small parser fails with a typed detail,
// and its caller adds context and passes the error on.
struct HttpStatus {
  int code;
};

common::Result<int> parse_positive(int value) {
  if (value <= 0) return common::Error::with(HttpStatus{422}, "not positive");
  return value;
}

common::Result<int> doubled(int value) {
  // On failure this returns the wrapped error at once, so -1 never reaches the doubling; 4 gives
  // 8.
  NEMLO_TRY_ASSIGN(int parsed, parse_positive(value).context("reading the count"));
  return parsed * 2;
}

TEST(Error, ContextWrapsOutermostFirstAndKeepsDetails) {
  auto result = doubled(-1);
  ASSERT_FALSE(result.ok());
  common::Error error = std::move(result).error().context("loading page");
  EXPECT_EQ(error.message(), "loading page");
  EXPECT_EQ(error.root_message(), "not positive");
  EXPECT_EQ(error.chain(), "loading page: reading the count: not positive");
  ASSERT_NE(error.find<HttpStatus>(), nullptr);
  EXPECT_EQ(error.find<HttpStatus>()->code, 422);
  // Lookup goes by the attached type, so the int inside HttpStatus isn't found.
  EXPECT_EQ(error.find<int>(), nullptr);
  EXPECT_EQ(*doubled(4), 8);
}

TEST(Error, NotFoundIsRecognisedThroughContext) {
  common::Error error = common::not_found().context("loading card");
  EXPECT_TRUE(common::is_not_found(error));
  EXPECT_EQ(error.chain(), "loading card: Record not found");
  // The same words in a plain error don't count: recognition doesn't rest on the message.
  EXPECT_FALSE(common::is_not_found(common::Error("Record not found")));
}

TEST(Error, StatusAndTryPropagate) {
  auto fails = []() -> common::Status { return common::Error("boom"); };
  auto outer = [&]() -> common::Result<std::string> {
    NEMLO_TRY(fails());
    return std::string("unreached");
  };
  EXPECT_EQ(outer().error().message(), "boom");
  EXPECT_TRUE(common::Status().ok());
}

}  // namespace

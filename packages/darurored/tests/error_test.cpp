// The transient test over every error kind, KestoError's texts, error bodies and query times.
#include "darurored/error.h"

#include <gtest/gtest.h>

#include "darurored/client.h"
#include "darurored/date.h"

namespace darurored {
namespace {

using http::ErrorKind;

// Has the shape that an answer with an unreadable body gives: the text "invalid json" as response,
// plus the status.
common::Error kesto(std::uint16_t status) {
  return error::kesto_error({nlohmann::json("invalid json"), status});
}

// Of the kinds listed, kStatus alone is not transient. kRequest appears with and without the
// connect flag to show that the flag makes no difference.
TEST(IsTransient, HttpClientErrorsOfEveryKindButStatus) {
  struct Case {
    ErrorKind kind;
    bool connect;
    bool transient;
  };
  for (Case c : {Case{ErrorKind::kBuilder, false, true}, Case{ErrorKind::kRequest, false, true},
                 Case{ErrorKind::kRequest, true, true}, Case{ErrorKind::kRedirect, false, true},
                 Case{ErrorKind::kBody, false, true}, Case{ErrorKind::kDecode, false, true},
                 Case{ErrorKind::kUpgrade, false, true}, Case{ErrorKind::kStatus, false, false}}) {
    common::Error error = http::make_error(c.kind, "http://x/", "cause", c.connect);
    EXPECT_EQ(error::is_transient(error), c.transient) << static_cast<int>(c.kind);
    // Callers wrap errors in context before testing them, so the verdict must be the same when the
    // cause is one link down.
    EXPECT_EQ(error::is_transient(error.context("sync pass")), c.transient) << "inside context";
  }
}

TEST(IsTransient, KestoStatuses) {
  struct Case {
    std::uint16_t status;
    bool transient;
  };
  // The neighbours of the transient statuses are listed to fix the edges: 428 and 430 around 429,
  // 501 and 505 around 502 to 504. A plain 500 is not transient, so the rule isn't "any 5xx".
  for (Case c :
       {Case{428, false}, Case{429, true}, Case{430, false}, Case{500, false}, Case{501, false},
        Case{502, true}, Case{503, true}, Case{504, true}, Case{505, false}, Case{401, false},
        Case{403, false}, Case{404, false}, Case{422, false}}) {
    EXPECT_EQ(error::is_transient(kesto(c.status)), c.transient) << c.status;
  }
}

// Without a link of a known kind the answer is false. With one, its status decides at any depth:
// 500 stays false under context, and 503 stays true under two layers.
TEST(IsTransient, WalksPastPlainLinksToTheCause) {
  EXPECT_FALSE(error::is_transient(common::Error("plain")));
  EXPECT_FALSE(error::is_transient(kesto(500).context("pulling cards")));
  EXPECT_TRUE(error::is_transient(kesto(503).context("pulling cards").context("sync pass")));
}

TEST(KestoError, TextAndDebugForms) {
  EXPECT_EQ(kesto(502).message(), R"(request failed with status 502 Bad Gateway "invalid json")");
  // 599 has no reason phrase, so a fixed text stands where "Bad Gateway" would.
  EXPECT_EQ(kesto(599).message(),
            R"(request failed with status 599 <unknown status code> "invalid json")");
  // The input has b before a, yet both texts print a first: JSON objects keep their keys sorted,
  // which makes the messages stable.
  error::Error value{nlohmann::json::parse(R"({"b":1,"a":[true,null]})"), 422};
  EXPECT_EQ(value.to_string(),
            R"(request failed with status 422 Unprocessable Entity {"a":[true,null],"b":1})");
  EXPECT_EQ(value.debug_string(),
            R"(KestoError { response: {"a":[true,null],"b":1}, status: 422 })");
}

TEST(ParseJsonError, BodiesThatAreNotJsonBecomeInvalidJson) {
  struct Case {
    const char* body;
    nlohmann::json expected;
  };
  // Empty, HTML and cut-off bodies all become the same text, so the caller gets a JSON value in
  // each case. A bare number with spaces around it is valid JSON and is kept as 42.
  for (const Case& c : {Case{"", "invalid json"}, Case{"<html>oops</html>", "invalid json"},
                        Case{R"({"errors":{)", "invalid json"},
                        Case{R"({"errors":{"detail":"Not Found"}})",
                             nlohmann::json{{"errors", {{"detail", "Not Found"}}}}},
                        Case{" 42 ", 42}}) {
    http::Response response;
    response.status = 500;
    response.body = c.body;
    EXPECT_EQ(parse_json_error(response), c.expected) << c.body;
  }
}

// Each offset needs a different width. Trailing zeros are kept within a group of three, so 120 ms
// is written .120 and not .12, and a zero fraction drops the point as well.
TEST(Iso8601Format, FractionOfThreeSixOrNineDigits) {
  common::Time base = *common::parse_rfc3339("2024-03-05T07:08:09Z");
  using std::chrono::nanoseconds;
  struct Case {
    nanoseconds offset;
    const char* text;
  };
  for (Case c : {Case{nanoseconds(0), "2024-03-05T07:08:09Z"},
                 Case{std::chrono::milliseconds(120), "2024-03-05T07:08:09.120Z"},
                 Case{std::chrono::microseconds(123456), "2024-03-05T07:08:09.123456Z"},
                 Case{nanoseconds(1), "2024-03-05T07:08:09.000000001Z"}}) {
    EXPECT_EQ(date::Iso8601Format::to_iso8601(base + c.offset), c.text);
  }
}

}  // namespace
}  // namespace darurored

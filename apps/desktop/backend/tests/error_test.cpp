// The command error: what the interface receives and what the log shows.
#include "error.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "darurored/error.h"

namespace nemlo_lib::error {
namespace {

// Pins the two views of a command error: the interface receives the outermost context as a JSON
// string, while the "{:#}" format gives the chain down to the root cause. The later tests cover
// panic, which ends the process and therefore runs in the child process of a death test.
TEST(CommandError, InterfaceGetsTheOutermostMessageLogGetsTheChain) {
  Error wrapped =
      common::Error("disk I/O error").context("cannot load card").context("grade failed");
  EXPECT_EQ(wrapped.serialize(), R"("grade failed")");
  EXPECT_EQ(fmt::format("{}", wrapped), "grade failed");
  EXPECT_EQ(fmt::format("{:#}", wrapped), "grade failed: cannot load card: disk I/O error");
  EXPECT_EQ(wrapped.into(), wrapped.serialize());

  Error backend = darurored::error::kesto_error({nlohmann::json{{"error", "gone"}}, 410});
  EXPECT_EQ(nlohmann::json::parse(backend.into()).get<std::string>(),
            R"(request failed with status 410 Gone {"error":"gone"})");
}

TEST(CommandError, PayloadDecodesToTheSameText) {
  // Quotes, line feeds, backslashes, control characters and the empty text must all survive
  // encoding and parsing unchanged.
  for (const std::string& text : {std::string("say \"hi\"\nthen \\ leave"), std::string(),
                                  std::string("tab\there \x01 é 漢字")}) {
    Error error{common::Error(text)};
    EXPECT_EQ(nlohmann::json::parse(error.into()).get<std::string>(), text);
  }
  EXPECT_EQ(Error(common::Error("")).into(), R"("")");
}

TEST(CommandError, PayloadNamesTheFailureWhenTheMessageIsNotText) {
  // The byte 0xff cannot occur in UTF-8, so the JSON library refuses to encode it. serialize lets
  // that exception out, while into still returns a valid JSON string, which then describes the
  // encoding failure.
  Error error{common::Error("bad \xff byte")};
  EXPECT_THROW((void)error.serialize(), nlohmann::json::exception);
  auto payload = nlohmann::json::parse(error.into());
  ASSERT_TRUE(payload.is_string());
  EXPECT_NE(payload.get<std::string>().find("UTF-8"), std::string::npos);
}

TEST(Panic, MessageOnStandardErrorHookThenExit101) {
  // The statement runs in a child process, so the hook installed there does not reach the other
  // tests.
  EXPECT_EXIT(
      {
        set_panic_hook([](std::string_view message) {
          // A string_view need not end in a zero byte, hence the explicit length.
          std::fprintf(stderr, "hook saw %.*s\n", static_cast<int>(message.size()), message.data());
        });
        panic("Could not determine data dir");
      },
      ::testing::ExitedWithCode(101), "Could not determine data dir\nhook saw Could not");
}

TEST(Panic, APanicInsideTheHookExitsAtOnce) {
  // A hook that panics would call itself without end if the second panic ran the hook again.
  EXPECT_EXIT(
      {
        set_panic_hook([](std::string_view) { panic("again"); });
        panic("first");
      },
      ::testing::ExitedWithCode(101), "first");
}

}  // namespace
}  // namespace nemlo_lib::error

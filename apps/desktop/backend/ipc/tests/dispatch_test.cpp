// The dispatcher called directly: exactly one reply per call, also when a body throws (on a
// runtime worker or inside dispatch itself), and the exact name table.
#include "commands/dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>

namespace {

using nemlo_lib::commands::Json;
using namespace std::chrono_literals;

// Every service throws: a body that calls one must still answer once.
class ThrowingServices final : public nemlo_lib::commands::Services {
 public:
  // The message comes back word for word: open_browser is expected to answer with the error text
  // "no opener".
  common::Status open_url(const std::string&) override { throw std::runtime_error("no opener"); }
  common::Status start_browser_login() override { throw std::runtime_error("no sign-in"); }
  std::optional<std::string> pending_login_verifier() override { return std::nullopt; }
  void clear_pending_login() override {}
  common::Result<zari::models::account::Account> finish_login(const std::string&,
                                                              const std::string&) override {
    throw std::runtime_error("no exchange");
  }
  void prepare_update() override { throw std::runtime_error("agent unreachable"); }
  // A logic_error rather than a runtime_error, so catching one concrete exception class in the
  // dispatcher would not be enough for this case.
  Json dictionary_sync_status() override { throw std::logic_error("no driver"); }
  // An int has no what() to quote, so the expected reply is the fixed text "unknown exception".
  void start_dictionary_sync() override { throw 42; }
  void start_card_sync() override {}
  void emit(std::string_view, const Json&) override {}
};

// Collects what one call answers. The mutex guards received because a reply can arrive from a
// runtime worker while the test thread waits on changed.
struct Replies {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<bool, Json>> received;

  // The returned function holds a plain pointer to this object, so the object must keep its
  // address and outlive every task that may still reply.
  nemlo_lib::commands::ReplySink sink() {
    return [this](bool ok, std::string json_text) {
      std::lock_guard lock(mutex);
      // Parsing here means a reply must be valid JSON text: an error arrives as a quoted JSON
      // string, not as bare words.
      received.emplace_back(ok, Json::parse(json_text));
      changed.notify_all();
    };
  }
};

TEST(DispatchTest, EveryCallIsAnsweredOnceAlsoWhenItsBodyThrows) {
  struct Case {
    std::string cmd;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"prepare_update", Json::object(), "agent unreachable"},
      {"get_dictionary_sync_status", Json::object(), "no driver"},
      {"sync_dictionaries", Json::object(), "unknown exception"},
      {"open_browser", {{"path", "/support"}}, "no opener"},  // synchronous
      {"start_browser_login", Json::object(), "no sign-in"},  // synchronous
  };
  // Declared before the runtime's scope so the sinks still point at live objects while tasks
  // finish. The unique_ptr keeps each address fixed when the vector grows.
  std::vector<std::unique_ptr<Replies>> replies;
  ThrowingServices services;
  {
    common::Runtime runtime(2);
    const nemlo_lib::commands::Context context{runtime, nullptr, services, "http://127.0.0.1:1",
                                               "0.0.0"};
    for (const Case& c : cases) {
      replies.push_back(std::make_unique<Replies>());
      // A failing body still makes dispatch return true: the return value tells that the name was
      // recognised, and the failure travels through the sink.
      ASSERT_TRUE(nemlo_lib::commands::dispatch(context, c.cmd, c.args, replies.back()->sink()));
    }
    for (auto& r : replies) {
      std::unique_lock lock(r->mutex);
      // The predicate is checked before sleeping, so the synchronous cases, which replied before
      // this wait began, do not depend on a notification.
      ASSERT_TRUE(r->changed.wait_for(lock, 30s, [&] { return !r->received.empty(); }));
    }
  }  // every task has ended: a second reply would be in by now
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].cmd);
    ASSERT_EQ(replies[i]->received.size(), 1u);
    EXPECT_FALSE(replies[i]->received[0].first);
    EXPECT_EQ(replies[i]->received[0].second, cases[i].error);
  }
}

TEST(DispatchTest, NamesMatchExactly) {
  const auto names = nemlo_lib::commands::command_names();
  EXPECT_EQ(names.size(), 31u);
  // A set drops duplicates, so an equal size shows that no name is listed twice.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 31u);
  common::Runtime runtime(1);
  ThrowingServices services;
  const nemlo_lib::commands::Context context{runtime, nullptr, services, "", ""};
  std::atomic<int> replies = 0;
  // Near misses of names: other case, a space at either end, a plugin-style name and the empty
  // string. None may be trimmed or folded into a match.
  for (const char* name : {"Grade_card", "grade_card ", " log", "LOG", "plugin:opener|open", ""}) {
    EXPECT_FALSE(nemlo_lib::commands::dispatch(context, name, Json::object(),
                                               [&](bool, std::string) { ++replies; }))
        << name;
  }
  // Joined before the count is read, so a task queued by mistake would have run. It also ends the
  // workers before replies, which the sinks capture by reference, goes out of scope.
  runtime.join();
  EXPECT_EQ(replies, 0);
}

}  // namespace

// The 31 commands through nemlo-ipc, on a fresh encrypted data directory with the small fixture
// dictionary and an in-process development backend: replies, error replies, the command log lines
// in their exact form, decoding failures that log nothing, the work observed at the backend, and
// replies in completion order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <thread>

#include "devserver/server.h"
#include "ipc_host.h"

namespace ipc_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Ids of two entries in the fixture dictionary. A card made from kGoose has the headword "goose",
// and both entries are found by the search text "goo", which the paging checks rely on.
constexpr const char* kGoose = "00000000-0000-4000-8000-000000000001";
constexpr const char* kGood = "00000000-0000-4000-8000-000000000002";

// One call's reply and the command-layer log lines written for it ("info request:...").
struct Exchange {
  // The whole reply object, with "id", "ok" and "value". For a failed command "value" holds the
  // error text.
  Json reply;
  // Each element is the level, a space and the message. A message that spans several lines is
  // still one element.
  std::vector<std::string> logs;

  // A reply object without "ok" counts as failed.
  bool ok() const { return reply.value("ok", false); }
  // This is a lookup in a const object, which does not insert a missing key, so the reply must
  // have a "value".
  const Json& value() const { return reply["value"]; }
};

// Gives every test its own backend, data directory and host process. Tests go through call() when
// one command is to finish before the next, and use host_->send() and host_->reply() directly when
// commands should overlap. What the host did is then checked from two sides: its output lines, and
// the requests recorded by the server.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server comes first because the host is started with its origin.
    auto server = devserver::Server::start({});
    ASSERT_TRUE(server.ok()) << server.error().chain();
    server_ = std::move(*server);
    std::random_device random;
    // The process id and a random number keep the directories of parallel or repeated runs apart,
    // so no test opens a database left by another one.
    data_dir_ = std::filesystem::temp_directory_path() /
                ("nemlo-ipc-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    host_ = std::make_unique<IpcHost>(data_dir_, server_->origin());
  }
  // The host ends while the server is still up: before it exits it waits for detached pushes and
  // revocations, and these need a backend to answer them. The directory is removed last, when the
  // process that held the databases open is gone.
  void TearDown() override {
    // A clean exit: every command and follow-up ended, no sanitizer report.
    EXPECT_EQ(host_->finish(), 0);
    host_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(data_dir_, ignored);
  }

  // Sends one command and waits for its reply; the log lines are those written before it.
  Exchange call(const std::string& cmd, const Json& args = Json::object()) {
    // Taken before sending, so that a log line written right after the send falls inside the range
    // scanned below, and lines of earlier calls fall outside it.
    const std::size_t before = host_->line_count();
    const int id = host_->send(cmd, args);
    Exchange exchange;
    exchange.reply = host_->reply(id);
    EXPECT_TRUE(exchange.reply.contains("ok")) << cmd << ": no reply";
    const std::vector<Json> lines = host_->lines();
    for (std::size_t i = before; i < lines.size(); ++i) {
      // Stops at this call's own reply. Testing for "ok" first matters, because events, service
      // records and log lines carry no "id". Log lines written after the reply, for example by
      // follow-up work, are left out.
      if (lines[i].contains("ok") && lines[i]["id"] == id) break;
      if (!lines[i].contains("log")) continue;
      const Json& log = lines[i]["log"];
      // Other parts of the program log through the same sink; the exact comparisons in the tests
      // are meant for the command layer's target alone.
      if (log["target"] != "nemlo_lib::modes::gui") continue;
      exchange.logs.push_back(log["level"].get<std::string>() + " " +
                              log["message"].get<std::string>());
    }
    return exchange;
  }

  // Requests the backend received for this method and path.
  std::vector<devserver::RecordedRequest> received(const std::string& method,
                                                   const std::string& path) {
    // Looks at the requests recorded so far without waiting. The path must match in full, so
    // "/api/cards" does not count requests to one card below it.
    std::vector<devserver::RecordedRequest> found;
    for (auto& request : server_->requests()) {
      if (request.method == method && request.path == path) found.push_back(request);
    }
    return found;
  }

  // Waits until the backend has received `count` requests for this method and path (detached
  // follow-ups arrive after the reply); returns them.
  std::vector<devserver::RecordedRequest> await_received(const std::string& method,
                                                         const std::string& path,
                                                         std::size_t count = 1) {
    // A steady clock keeps the limit right if the system time changes. When time runs out nothing
    // fails here: the requests seen so far are returned, so the caller has to check their number.
    // More than `count` may also come back.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (received(method, path).size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    return received(method, path);
  }

  // Signs in through start_browser_login and a pasted code surrounded by white space.
  Json sign_in() {
    // The user and the code are made directly in the backend's store, which stands in for the part
    // of the sign-in that a person would do in the browser.
    auto user = server_->store().create_user("kim@example.com", "kim");
    EXPECT_TRUE(user.ok());
    auto code = server_->store().issue_login_code(*user, std::nullopt);
    EXPECT_TRUE(code.ok());
    // Has to come before the code is submitted, since submit_login_code fails without a pending
    // verifier.
    Exchange started = call("start_browser_login");
    EXPECT_EQ(started.value(), nullptr);
    EXPECT_THAT(started.logs, ElementsAre("info request:start_browser_login",
                                          "info response:start_browser_login ok"));
    // White space as Unicode defines it goes from both ends (here also U+3000 and U+00A0).
    Exchange signed_in = call("submit_login_code", {{"code", " \t\u3000" + *code + "\n\u00a0 "}});
    EXPECT_TRUE(signed_in.ok()) << signed_in.reply.dump();
    // The list is compared whole, so a line that showed the code would fail here. The response
    // line names the account by its email.
    EXPECT_THAT(signed_in.logs, ElementsAre("info request:submit_login_code",
                                            "info response:submit_login_code kim@example.com"));
    return signed_in.value();
  }

  // Declared before host_, so it is destroyed after it and outlives the process that talks to it.
  std::unique_ptr<devserver::Server> server_;
  std::filesystem::path data_dir_;
  std::unique_ptr<IpcHost> host_;
};

// Covers calls that fail while the command name or its arguments are decoded. Such a call gets an
// error reply, but the command body does not start, so not even its request line is logged.
// Refusals made later, inside a command, do log a request line and an error line; the other tests
// cover those.
TEST_F(CommandsTest, RefusesUndecodableCallsWithoutRunningOrLogging) {
  struct Case {
    std::string cmd;
    Json args;
    std::string error;
  };
  // The table covers a missing key, a wrong JSON type, numbers outside i32, unknown variants and
  // unknown commands. The largest i32 is 2147483647, so 3000000000 is a valid JSON integer that
  // still cannot be taken. The last two rows show that command names are matched exactly: a
  // capital letter or a trailing space makes another name, and the space is kept in the message,
  // which is why it has two in a row.
  const std::vector<Case> cases = {
      {"grade_card", Json::object(),
       "invalid args `cardId` for command `grade_card`: command grade_card missing required key "
       "cardId"},
      {"grade_card",
       {{"cardId", 5}, {"correct", true}, {"context", Json::object()}},
       "invalid args `cardId` for command `grade_card`: invalid type: integer `5`, expected a "
       "string"},
      {"grade_card",
       {{"cardId", "x"}, {"correct", true}, {"context", {{"duration_ms", 3000000000}}}},
       "invalid args `context` for command `grade_card`: invalid value: integer `3000000000`, "
       "expected i32"},
      {"paginate_entries",
       {{"lang", "eng"}, {"q", "goo"}, {"page", 3000000000}},
       "invalid args `page` for command `paginate_entries`: invalid value: integer `3000000000`, "
       "expected i32"},
      {"paginate_cards",
       {{"perPage", 1.5}},
       "invalid args `perPage` for command `paginate_cards`: invalid type: floating point `1.5`, "
       "expected i32"},
      {"set_card_status",
       {{"cardId", "x"}, {"status", "done"}},
       "invalid args `status` for command `set_card_status`: unknown variant `done`, expected one "
       "of `learning`, `later`, `known`"},
      {"set_setting",
       {{"kind", "theme"}, {"value", "dark"}},
       "invalid args `kind` for command `set_setting`: unknown variant `theme`, expected one of "
       "`answer_mode`, `session_budget`, `voices`, `review_reminder`"},
      {"set_setting",
       {{"kind", "voices"}, {"value", {{"eng", true}}}},
       "invalid args `value` for command `set_setting`: data did not match any variant of untagged "
       "enum SettingValue"},
      {"log",
       {{"level", "warn"}, {"data", 5}},
       "invalid args `level` for command `log`: unknown variant `warn`, expected `info` or "
       "`error`"},
      {"create_feedback_report",
       {{"feedbackReport", {{"entry_id", kGoose}, {"issue", "typo"}, {"notes", nullptr}}}},
       ""},
      {"Grade_card", Json::object(), "Command Grade_card not found"},
      {"grade_card ", Json::object(), "Command grade_card  not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args.dump());
    Exchange exchange = call(c.cmd, c.args);
    EXPECT_FALSE(exchange.ok());
    ASSERT_TRUE(exchange.value().is_string());
    // An empty error text marks the feedback row, where just the start of the message is fixed and
    // the rest is left open.
    if (!c.error.empty()) {
      EXPECT_EQ(exchange.value(), c.error);
    } else {
      EXPECT_THAT(exchange.value().get<std::string>(),
                  ::testing::StartsWith("invalid args `feedbackReport` for command "
                                        "`create_feedback_report`: "));
    }
    EXPECT_THAT(exchange.logs, IsEmpty());
  }
  // The undecodable feedback report must not have reached the backend either.
  EXPECT_THAT(received("POST", "/api/feedback"), IsEmpty());
}

// Runs as one sequence on one database: later steps depend on the dictionaries that earlier steps
// enabled or disabled.
TEST_F(CommandsTest, DictionaryCommands) {
  Exchange enabled = call("enable_dictionary", {{"langAlpha", "eng"}, {"langBeta", "eng"}});
  ASSERT_TRUE(enabled.ok()) << enabled.reply.dump();
  // Compared as text rather than as JSON values, so the order of the keys is checked along with
  // their contents.
  EXPECT_EQ(enabled.value().dump(), R"({"id":1,"key":"eng","lang_alpha":"eng","lang_beta":"eng",)"
                                    R"("lang_alpha_synced_at":null,"lang_beta_synced_at":null})");
  EXPECT_THAT(enabled.logs, ElementsAre("info request:enable_dictionary eng, eng",
                                        "info response:enable_dictionary"));

  Exchange got = call("get_dictionary", {{"langAlpha", "eng"}, {"langBeta", "eng"}});
  EXPECT_EQ(got.value(), enabled.value());
  EXPECT_THAT(got.logs, ElementsAre("info request:get_dictionary eng-eng",
                                    "info response:get_dictionary eng-eng"));

  // Both languages are valid but this pair was not enabled, so the command runs and fails in the
  // lookup. That gives the usual shape of a failed command: a request line at info, then an error
  // line with the same text as the reply.
  Exchange missing = call("get_dictionary", {{"langAlpha", "eng"}, {"langBeta", "jpn"}});
  EXPECT_EQ(missing.value(), "Record not found");
  EXPECT_THAT(missing.logs, ElementsAre("info request:get_dictionary eng-jpn",
                                        "error error:get_dictionary Record not found"));

  // The list holds the very object that enable_dictionary returned, and the number at the end of
  // the response line is its length.
  Exchange listed = call("list_dictionaries");
  EXPECT_EQ(listed.value(), Json::array({enabled.value()}));
  EXPECT_THAT(listed.logs,
              ElementsAre("info request:list_dictionaries", "info response:list_dictionaries 1"));

  // eng-eng is the sole enabled dictionary at this point, so disabling it is refused.
  Exchange last = call("disable_dictionary", {{"langAlpha", "eng"}, {"langBeta", "eng"}});
  EXPECT_EQ(last.value(), "at least one dictionary must stay enabled");
  EXPECT_THAT(last.logs, ElementsAre("info request:disable_dictionary eng, eng",
                                     "error error:disable_dictionary at least one dictionary must "
                                     "stay enabled"));
  // With jpn-jpn as a second dictionary, disabling one is allowed again. It is jpn-jpn that goes,
  // so eng-eng remains enabled afterwards.
  ASSERT_TRUE(call("enable_dictionary", {{"langAlpha", "jpn"}, {"langBeta", "jpn"}}).ok());
  Exchange disabled = call("disable_dictionary", {{"langAlpha", "jpn"}, {"langBeta", "jpn"}});
  EXPECT_EQ(disabled.value(), nullptr);
  EXPECT_THAT(disabled.logs, ElementsAre("info request:disable_dictionary jpn, jpn",
                                         "info response:disable_dictionary"));

  // The search, with and without paging, and the paging that is refused.
  Exchange found = call("paginate_entries", {{"lang", "eng"}, {"q", "goo"}});
  ASSERT_TRUE(found.ok()) << found.reply.dump();
  // Collected in reply order, since ElementsAre also checks the order: the three headwords that
  // begin with "goo" come alphabetically.
  std::vector<std::string> headwords;
  for (const Json& entry : found.value()["entries"]) headwords.push_back(entry["headword"]);
  EXPECT_THAT(headwords, ElementsAre("good", "goodbye", "goose"));
  EXPECT_EQ(found.value()["next_page"], nullptr);
  EXPECT_THAT(found.logs, ElementsAre("info request:paginate_entries eng goo",
                                      "info response:paginate_entries 3 result(s)"));
  Exchange first =
      call("paginate_entries", {{"lang", "eng"}, {"q", "goo"}, {"page", nullptr}, {"perPage", 2}});
  // A null page means the first one. Three entries match and two fit on a page, so this page is
  // full and next_page is 2.
  EXPECT_EQ(first.value()["entries"].size(), 2u);
  EXPECT_EQ(first.value()["next_page"], 2);
  // An argument the command does not know, here "extra", is ignored rather than refused.
  Exchange none = call("paginate_entries", {{"lang", "eng"}, {"q", "zzz"}, {"extra", true}});
  EXPECT_EQ(none.value().dump(), R"({"entries":[],"next_page":null})");
  EXPECT_THAT(none.logs, ElementsAre("info request:paginate_entries eng zzz",
                                     "info response:paginate_entries 0 result(s)"));
  // The page numbers are Json, not int, so that null can stand for an argument left to its
  // default.
  struct Paging {
    Json page;
    Json per_page;
    std::string error;
  };
  // Each row breaks one limit. In the last row 21474837 times 100 is 2147483700, which is 53 more
  // than the largest i32, although the 21474836 pages before it take 2147483600 and would still
  // fit. The row before it is far beyond the range.
  for (const Paging& p : std::vector<Paging>{
           {0, nullptr, "page must be at least 1, not 0"},
           {nullptr, 0, "perPage must be from 1 to 100, not 0"},
           {nullptr, -5, "perPage must be from 1 to 100, not -5"},
           {nullptr, 101, "perPage must be from 1 to 100, not 101"},
           {2147483647, 100, "page 2147483647 is out of range"},
           {21474837, 100, "page 21474837 is out of range"},
       }) {
    Exchange refused =
        call("paginate_entries",
             {{"lang", "eng"}, {"q", "goo"}, {"page", p.page}, {"perPage", p.per_page}});
    EXPECT_EQ(refused.value(), p.error);
    // The values decode well as i32 and are refused by the command itself, so a request line is
    // there, unlike for undecodable calls.
    EXPECT_THAT(refused.logs, ElementsAre("info request:paginate_entries eng goo",
                                          "error error:paginate_entries " + p.error));
  }

  // The host reports "provisioned" as true because it was started with an entries file; the
  // remaining fields are the fixed answers of the faked service. The text comparison also fixes
  // their order.
  Exchange status = call("get_dictionary_sync_status");
  EXPECT_EQ(
      status.value().dump(),
      R"({"provisioned":true,"phase":"idle","downloaded_mb":null,"total_mb":null,"error":null,)"
      R"("error_kind":null})");
  // The status query writes no command log lines, not even for the request.
  EXPECT_THAT(status.logs, IsEmpty());
  // Asking a second time is answered just like the first. The command logs its request but no
  // response line, as it merely starts the work.
  for (int i = 0; i < 2; ++i) {
    Exchange started = call("sync_dictionaries");
    EXPECT_EQ(started.value(), nullptr);
    EXPECT_THAT(started.logs, ElementsAre("info request:sync_dictionaries"));
  }
}

// Follows one card from creation to deletion without an account, then checks that the backend
// received no card. The steps build on each other: the number of cards at each point decides the
// paging results below.
TEST_F(CommandsTest, CardCommandsAsGuest) {
  ASSERT_TRUE(call("enable_dictionary", {{"langAlpha", "eng"}, {"langBeta", "eng"}}).ok());

  Exchange created = call("create_card", {{"entryId", kGoose}, {"targetLang", "jpn"}});
  ASSERT_TRUE(created.ok()) << created.reply.dump();
  const std::string card_id = created.value()["id"];
  EXPECT_EQ(created.value()["headword"], "goose");
  EXPECT_EQ(created.value()["target_lang"], "jpn");
  EXPECT_THAT(created.logs, ElementsAre(std::string("info request:create_card ") + kGoose + " jpn",
                                        "info response:create_card " + card_id));
  // An entry id is decoded as plain text, so "nope" passes decoding and fails in the lookup, with
  // a request line in the log.
  Exchange no_entry = call("create_card", {{"entryId", "nope"}, {"targetLang", "jpn"}});
  EXPECT_EQ(no_entry.value(), "Record not found");
  EXPECT_THAT(no_entry.logs, ElementsAre("info request:create_card nope jpn",
                                         "error error:create_card Record not found"));

  Exchange shown = call("show_card", {{"cardId", card_id}});
  EXPECT_EQ(shown.value(), created.value());
  EXPECT_THAT(shown.logs,
              ElementsAre("info request:show_card " + card_id, "info response:show_card goose"));

  // The unknown key "x" inside cardInput is ignored too, and the notes are still stored.
  Exchange noted =
      call("update_card", {{"cardInput", {{"id", card_id}, {"notes", "a bird"}, {"x", 1}}}});
  EXPECT_EQ(noted.value()["notes"], "a bird");
  EXPECT_THAT(noted.logs,
              ElementsAre("info request:update_card " + card_id, "info response:update_card ok"));
  // An explicit null clears the notes.
  Exchange cleared = call("update_card", {{"cardInput", {{"id", card_id}, {"notes", nullptr}}}});
  EXPECT_EQ(cleared.value()["notes"], nullptr);

  // On the wire the status is "later", while the log shows it as "Later". A card that is put off
  // has no next review date.
  Exchange later = call("set_card_status", {{"cardId", card_id}, {"status", "later"}});
  EXPECT_EQ(later.value()["status"], "later");
  EXPECT_EQ(later.value()["next_review_at"], nullptr);
  EXPECT_THAT(later.logs, ElementsAre("info request:set_card_status " + card_id + " Later",
                                      "info response:set_card_status ok"));

  // Grading brings the card back from "later" to "learning", even with a wrong answer, and gives
  // it a numeric stability. The empty context shows that mode and duration may both be left out.
  Exchange graded =
      call("grade_card", {{"cardId", card_id}, {"correct", false}, {"context", Json::object()}});
  EXPECT_EQ(graded.value()["status"], "learning");
  EXPECT_TRUE(graded.value()["stability"].is_number());
  EXPECT_THAT(graded.logs, ElementsAre("info request:grade_card " + card_id + " false",
                                       "info response:grade_card ok"));
  // A well-formed id without a card behind it: a full context decodes, then the lookup fails.
  Exchange unknown = call("grade_card", {{"cardId", "00000000-0000-4000-8000-0000000000ff"},
                                         {"correct", true},
                                         {"context", {{"mode", "flip"}, {"duration_ms", 1200}}}});
  EXPECT_EQ(unknown.value(), "Record not found");
  EXPECT_THAT(unknown.logs,
              ElementsAre("info request:grade_card 00000000-0000-4000-8000-0000000000ff true",
                          "error error:grade_card Record not found"));

  // The stored review carried no duration and the grading of the unknown card failed, so there is
  // no timing to go by and both paces read 10.0 seconds. The card count in the expected log line
  // is taken from the reply, so the test checks that the two agree without fixing the number.
  Exchange queue = call("list_cards_for_review");
  ASSERT_TRUE(queue.ok());
  EXPECT_EQ(queue.value()["pace"].dump(), R"({"flip":10.0,"type":10.0})");
  EXPECT_THAT(queue.logs, ElementsAre("info request:list_cards_for_review",
                                      "info response:list_cards_for_review " +
                                          std::to_string(queue.value()["cards"].size()) +
                                          " result(s) at 10.0s/card (flip), 10.0s (type)"));

  // The same entry with two target languages gives two separate cards. Together with the goose
  // card that makes three, the number the paging checks below count on.
  ASSERT_TRUE(call("create_card", {{"entryId", kGood}, {"targetLang", "jpn"}}).ok());
  ASSERT_TRUE(call("create_card", {{"entryId", kGood}, {"targetLang", "eng"}}).ok());
  Exchange all = call("paginate_cards");
  EXPECT_EQ(all.value()["entries"].size(), 3u);
  // The log shows an absent page as None and a given one as Some(2).
  EXPECT_THAT(all.logs, ElementsAre("info request:paginate_cards page: None",
                                    "info response:paginate_cards 3 result(s)"));
  // Of three cards, two are on page 1, so page 2 at two per page holds the last one and no page
  // follows.
  Exchange paged = call("paginate_cards", {{"q", nullptr}, {"page", 2}, {"perPage", 2}});
  EXPECT_EQ(paged.value()["entries"].size(), 1u);
  EXPECT_EQ(paged.value()["next_page"], nullptr);
  EXPECT_THAT(paged.logs, ElementsAre("info request:paginate_cards page: Some(2)",
                                      "info response:paginate_cards 1 result(s)"));
  // Page and perPage that differ, so that the two taken for each other show; with and without a
  // search text (two ways through the store).
  struct Paging {
    Json q;
    int page;
    int per_page;
    std::size_t size;
    Json next;
  };
  // With three cards, page 1 at two per page gives 2 cards and a next page of 2. If the numbers
  // were swapped, page 2 at one per page would give 1 card. Likewise page 3 at one per page gives
  // 1 card and no next page, where the swap would give all 3. The text "goo" matches every card,
  // so both ways must agree.
  for (const Paging& p : {Paging{nullptr, 1, 2, 2, 2}, Paging{nullptr, 3, 1, 1, nullptr},
                          Paging{"goo", 1, 2, 2, 2}, Paging{"goo", 3, 1, 1, nullptr}}) {
    SCOPED_TRACE(p.q.dump() + " page " + std::to_string(p.page));
    Exchange one = call("paginate_cards", {{"q", p.q}, {"page", p.page}, {"perPage", p.per_page}});
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one.value()["entries"].size(), p.size);
    EXPECT_EQ(one.value()["next_page"], p.next);
  }

  Exchange deleted = call("delete_card", {{"cardId", card_id}});
  EXPECT_EQ(deleted.value(), nullptr);
  EXPECT_THAT(deleted.logs,
              ElementsAre("info request:delete_card " + card_id, "info response:delete_card ok"));
  // A deleted card can still be shown by its id, although the listing below leaves it out.
  EXPECT_TRUE(call("show_card", {{"cardId", card_id}}).ok());
  // One call removes both cards of the entry, the jpn and the eng one.
  Exchange by_entry = call("delete_card_by_entry_id", {{"entryId", kGood}});
  EXPECT_EQ(by_entry.value(), nullptr);
  EXPECT_THAT(by_entry.logs,
              ElementsAre(std::string("info request:delete_card_by_entry_id ") + kGood,
                          "info response:delete_card_by_entry_id ok"));
  // Empty because the goose card was deleted by its id and the two others by their entry; one card
  // left behind would show here.
  EXPECT_EQ(call("paginate_cards", {{"q", "goo"}}).value()["entries"], Json::array());

  // Guest changes are never pushed.
  EXPECT_THAT(received("POST", "/api/cards"), IsEmpty());
}

// Begins as a guest, signs in half way and repeats some commands, so that the two states can be
// compared. The list of service lines at the end covers the whole test, so a step added in between
// that reaches a service changes that list as well.
TEST_F(CommandsTest, AccountAndApplicationCommands) {
  Exchange guest = call("get_account");
  EXPECT_EQ(guest.value(), nullptr);
  EXPECT_THAT(guest.logs,
              ElementsAre("info request:get_account", "info response:get_account None"));

  // No browser login was started, so the code is refused before finish_login is reached. The
  // request line names the command but not the code.
  Exchange no_pending = call("submit_login_code", {{"code", "secret-code"}});
  EXPECT_EQ(no_pending.value(), "no pending browser login");
  EXPECT_THAT(no_pending.logs,
              ElementsAre("info request:submit_login_code",
                          "error error:submit_login_code no pending browser login"));

  // Kept as text because it is parsed twice, once for the guest and once for the signed-in call.
  // The apostrophe in the notes must come through unchanged in the log and at the backend.
  const std::string report =
      std::string(R"({"entry_id":")") + kGoose + R"(","issue":"spelling","notes":"two o's"})";
  // The report itself is valid; what fails is the missing account. The request line prints the
  // whole report over several lines, which still count as one log message.
  Exchange unauthenticated =
      call("create_feedback_report", {{"feedbackReport", Json::parse(report)}});
  EXPECT_EQ(unauthenticated.value(), "unauthenticated");
  EXPECT_THAT(
      unauthenticated.logs,
      ElementsAre(std::string("info request:create_feedback_report "
                              "CreateFeedbackReportParamsFeedbackReport {\n    entry_id: ") +
                      kGoose +
                      ",\n    issue: Spelling,\n    notes: Some(\n        \"two "
                      "o's\",\n    ),\n}",
                  "error error:create_feedback_report unauthenticated"));

  // Unlike feedback, registering the install works for a guest, and the request then carries no
  // Authorization header.
  Exchange install = call("create_or_update_install");
  EXPECT_EQ(install.value(), nullptr);
  EXPECT_THAT(install.logs, ElementsAre("info request:create_or_update_install",
                                        "info response:create_or_update_install ok"));
  auto installs = received("POST", "/api/installs");
  // Stops the test here if the number is wrong, because the lines below index into the list.
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_FALSE(installs[0].header("Authorization").has_value());
  // Kept for the comparison after signing in, when the install id has to be the same.
  const Json sent = Json::parse(installs[0].body);
  EXPECT_EQ(sent["install"]["platform"], "desktop");

  // Signed in: the feedback goes out with the token, the install with it and the same id.
  std::ifstream entries(NEMLO_IPC_ENTRIES);
  // The fixture file has one JSON entry per line. The first one is stored at the backend as well,
  // before the report that names an entry is sent there.
  std::string goose;
  std::getline(entries, goose);
  ASSERT_TRUE(server_->store().put_entry(Json::parse(goose)).ok());
  EXPECT_EQ(sign_in().dump(), R"({"email":"kim@example.com","username":"kim"})");
  EXPECT_EQ(call("get_account").logs,
            (std::vector<std::string>{"info request:get_account",
                                      "info response:get_account kim@example.com"}));
  Exchange filed = call("create_feedback_report", {{"feedbackReport", Json::parse(report)}});
  EXPECT_EQ(filed.value(), nullptr) << filed.reply.dump();
  // The long request line was compared in full above, so now the number of lines and the response
  // are enough. The size check guards the index below.
  ASSERT_EQ(filed.logs.size(), 2u);
  EXPECT_EQ(filed.logs[1], "info response:create_feedback_report ok");
  ASSERT_EQ(received("POST", "/api/feedback").size(), 1u);
  EXPECT_EQ(Json::parse(received("POST", "/api/feedback")[0].body)["feedback_report"]["notes"],
            "two o's");
  // The second registration must be a new request for the same install, this time with the token.
  ASSERT_TRUE(call("create_or_update_install").ok());
  installs = received("POST", "/api/installs");
  ASSERT_EQ(installs.size(), 2u);
  EXPECT_TRUE(installs[1].header("Authorization").has_value());
  EXPECT_EQ(Json::parse(installs[1].body)["install"]["id"], sent["install"]["id"]);

  // The interface's log lines, pretty-printed with sorted keys, and the cap on their size.
  struct LogCase {
    Json args;
    std::string line;
  };
  // The first row gives "message" before "event" and expects them the other way round, which shows
  // the sorting. Nested values are indented by two spaces, while an empty object or list stays on
  // one line as {} or []. The level passed in becomes the level of the log record.
  for (const LogCase& c : std::vector<LogCase>{
           {{{"level", "error"}, {"data", {{"message", "x"}, {"event", "check_update_error"}}}},
            "error js.log: {\n  \"event\": \"check_update_error\",\n  \"message\": \"x\"\n}"},
           {{{"level", "info"}, {"data", 5}}, "info js.log: 5"},
           {{{"level", "info"}, {"data", Json::object()}}, "info js.log: {}"},
           {{{"level", "info"}, {"data", {{"list", Json::array()}}}},
            "info js.log: {\n  \"list\": []\n}"},
       }) {
    Exchange logged = call("log", c.args);
    EXPECT_EQ(logged.value(), nullptr);
    EXPECT_THAT(logged.logs, ElementsAre(c.line));
  }
  // 200000 characters go in and fewer than 70000 come out, ending in a note on how much was cut.
  // The exact limit is left open here.
  Exchange huge = call("log", {{"level", "info"}, {"data", std::string(200000, 'a')}});
  ASSERT_EQ(huge.logs.size(), 1u);
  EXPECT_LT(huge.logs[0].size(), 70000u);
  EXPECT_THAT(huge.logs[0], ::testing::EndsWith("more bytes cut]"));

  // Window-only services: recorded, with the site kept to the web site.
  Exchange opened = call("open_browser", {{"path", "/support"}});
  EXPECT_EQ(opened.value(), nullptr);
  EXPECT_THAT(opened.logs, IsEmpty());
  // Each of these is refused because it is not a plain path below the web site. A leading "//" or
  // a full address names another host, an "@" right after the origin would turn the origin into a
  // user name, and browsers read a backslash like a slash. A line break inside the path is refused
  // as well.
  for (const std::string path :
       {"//evil.example/x", "https://evil.example", "@evil.example", "/\\evil.example", "/a\nb"}) {
    Exchange refused = call("open_browser", {{"path", path}});
    EXPECT_FALSE(refused.ok()) << path;
    EXPECT_THAT(refused.value().get<std::string>(), ::testing::StartsWith("not a web-site path"));
  }
  Exchange devtools = call("open_devtools");
  EXPECT_EQ(devtools.value(), nullptr);
  EXPECT_THAT(devtools.logs, IsEmpty());
  // The faked service also writes a "service" line here, but call() collects log records alone, so
  // it does not show up in this list.
  Exchange prepared = call("prepare_update");
  EXPECT_THAT(prepared.logs,
              ElementsAre("info request:prepare_update", "info response:prepare_update ok"));
  // The reply comes as soon as the work is started, so there is a request line but no response
  // line.
  Exchange synced = call("sync_flashcards");
  EXPECT_EQ(synced.value(), nullptr);
  EXPECT_THAT(synced.logs, ElementsAre("info request:sync_flashcards"));
  // The card sync runs after the reply, with its two events, and reaches the backend.
  EXPECT_TRUE(host_->wait_for(
      [](const Json& line) { return line.value("event", "") == "cards_sync_completed"; }));
  EXPECT_TRUE(host_->wait_for(
      [](const Json& line) { return line.value("event", "") == "cards_sync_started"; }));
  // No waiting is needed: the completed event has been seen, so the sync has already made its
  // request.
  EXPECT_FALSE(received("GET", "/api/cards/modifications").empty());
  // The exact list proves what did not happen as well. The refused paths left no open_url line,
  // open_devtools left none at all, and the code submitted without a pending login did not get as
  // far as finish_login, which appears once.
  std::vector<std::string> services;
  for (const Json& line : host_->lines()) {
    if (!line.contains("service")) continue;
    services.push_back(line["service"].get<std::string>() + " " + line["args"].dump());
  }
  EXPECT_THAT(services, ElementsAre("start_browser_login {}", "finish_login {}",
                                    "open_url {\"url\":\"" + server_->origin() + "/support\"}",
                                    "prepare_update {}", "start_card_sync {}"));
}

// Goes through stored and refused values as a guest, then signs in to see a setting pushed. The
// order of the cases matters little, but which kinds were stored decides the listing afterwards.
TEST_F(CommandsTest, SettingsCommands) {
  Exchange empty = call("get_settings");
  EXPECT_EQ(empty.value(), Json::array());
  EXPECT_THAT(empty.logs, ElementsAre("info request:get_settings", "info response:get_settings 0"));

  struct Case {
    Json kind;
    Json value;
    // The kind and value as the request line prints them, after decoding.
    std::string request;
    std::string error;  // empty: stored
  };
  // All of these decode, since a value may be null, a number, text or a map; whether it suits the
  // kind is decided by the command. Text must match exactly, so "Flip" and " flip" are refused
  // where "type" is taken, and the text "true" is no substitute for the boolean that
  // review_reminder is given later.
  const std::vector<Case> cases = {
      {"session_budget", nullptr, "SessionBudget Null", ""},
      {"session_budget", 0, "SessionBudget Number(0)", "session_budget does not take Number(0)"},
      {"answer_mode", "Flip", "AnswerMode Text(\"Flip\")",
       "answer_mode does not take Text(\"Flip\")"},
      {"answer_mode", " flip", "AnswerMode Text(\" flip\")",
       "answer_mode does not take Text(\" flip\")"},
      {"review_reminder", "true", "ReviewReminder Text(\"true\")",
       "review_reminder does not take Text(\"true\")"},
      {"answer_mode", "type", "AnswerMode Text(\"type\")", ""},
      {"voices",
       {{"eng", {{"male", true}, {"female", false}}}},
       "Voices Voices({\"eng\": {\"female\": false, \"male\": true}})",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Exchange set = call("set_setting", {{"kind", c.kind}, {"value", c.value}});
    // Guards the index below; a value that failed in decoding would have left no log lines.
    ASSERT_FALSE(set.logs.empty());
    EXPECT_EQ(set.logs[0], "info request:set_setting " + c.request);
    if (c.error.empty()) {
      ASSERT_TRUE(set.ok()) << set.reply.dump();
      EXPECT_EQ(set.value()["kind"], c.kind);
      // Maps are compared without their key order.
      EXPECT_EQ(nlohmann::json::parse(set.value()["value"].dump()),
                nlohmann::json::parse(c.value.dump()));
      // Reusing the first line as its own expected value leaves the response line and the number
      // of lines to be checked. The response line ends with the time stamp from the reply, which
      // cannot be known beforehand.
      EXPECT_THAT(set.logs,
                  ElementsAre(set.logs[0], "info response:set_setting " +
                                               set.value()["updated_at"].get<std::string>()));
    } else {
      EXPECT_EQ(set.value(), c.error);
      EXPECT_THAT(set.logs, ElementsAre(set.logs[0], "error error:set_setting " + c.error));
    }
  }
  Exchange listed = call("get_settings");
  std::vector<std::string> kinds;
  // The three stored kinds come back sorted by name, not in the order in which they were set.
  // review_reminder is missing because its one value so far was refused.
  for (const Json& setting : listed.value()) kinds.push_back(setting["kind"]);
  EXPECT_THAT(kinds, ElementsAre("answer_mode", "session_budget", "voices"));
  EXPECT_THAT(listed.logs,
              ElementsAre("info request:get_settings", "info response:get_settings 3"));
  // A guest's settings stay local.
  EXPECT_THAT(received("PUT", "/api/settings"), IsEmpty());

  // Signed in, a stored setting is pushed afterwards.
  sign_in();
  // Counted after signing in, so that the check below asks for growth and does not depend on
  // whether the sign-in pushed settings itself.
  const std::size_t before = received("PUT", "/api/settings").size();
  ASSERT_TRUE(call("set_setting", {{"kind", "review_reminder"}, {"value", true}}).ok());
  auto pushed = await_received("PUT", "/api/settings", before + 1);
  // Needed because await_received() also returns when its time has run out; it makes sure the last
  // request is there to be read.
  ASSERT_GT(pushed.size(), before);
  EXPECT_NE(pushed.back().body.find("review_reminder"), std::string::npos);
}

// The account commands are run first as a guest and then signed in. The backend's records show the
// difference: no account or session request in the first half, and exact bodies and counts in the
// second.
TEST_F(CommandsTest, AccountCommandsAndSignOut) {
  // As a guest: nothing is sent, but a wrong locale still fails.
  Exchange wrong = call("update_account", {{"locale", "fr"}});
  EXPECT_EQ(wrong.value(), "invalid value");
  EXPECT_THAT(wrong.logs,
              ElementsAre("info request:update_account locale Some(\"fr\") time_zone None",
                          "error error:update_account invalid value"));
  // Both arguments may be left out. The "false" in the response line marks that there was no
  // account to update; signed in, the same line ends in "true".
  Exchange guest_update = call("update_account");
  EXPECT_EQ(guest_update.value(), nullptr);
  EXPECT_THAT(guest_update.logs,
              ElementsAre("info request:update_account locale None time_zone None",
                          "info response:update_account false"));
  Exchange guest_fetch = call("fetch_and_update_account");
  EXPECT_EQ(guest_fetch.value(), nullptr);
  EXPECT_THAT(guest_fetch.logs, ElementsAre("info request:fetch_and_update_account",
                                            "info response:fetch_and_update_account"));
  Exchange guest_logout = call("logout");
  EXPECT_EQ(guest_logout.value(), nullptr);
  EXPECT_THAT(guest_logout.logs, ElementsAre("info request:logout", "info response:logout ok"));
  // Checked before signing in, while requests from the signed-in half cannot be mixed in.
  EXPECT_THAT(received("PUT", "/api/account"), IsEmpty());
  EXPECT_THAT(received("GET", "/api/account"), IsEmpty());
  EXPECT_THAT(received("DELETE", "/api/sessions"), IsEmpty());

  sign_in();
  // A null time zone counts as not given: it is logged as None and left out of the request body
  // checked below.
  Exchange updated = call("update_account", {{"locale", "ja"}, {"timeZone", nullptr}});
  EXPECT_EQ(updated.value().dump(), R"({"email":"kim@example.com","username":"kim"})");
  EXPECT_THAT(updated.logs,
              ElementsAre("info request:update_account locale Some(\"ja\") time_zone None",
                          "info response:update_account true"));
  // With nothing to change, a signed-in update is still sent, with an empty object as its body.
  ASSERT_TRUE(call("update_account").ok());
  // Read without waiting, because the update is expected to reach the backend before the reply,
  // unlike the detached pushes of settings and cards.
  auto puts = received("PUT", "/api/account");
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0].body, R"({"locale":"ja"})");
  EXPECT_EQ(puts[1].body, "{}");

  Exchange fetched = call("fetch_and_update_account");
  EXPECT_EQ(fetched.value()["email"], "kim@example.com");
  EXPECT_EQ(received("GET", "/api/account").size(), 1u);

  Exchange signed_out = call("logout");
  EXPECT_EQ(signed_out.value(), nullptr);
  EXPECT_THAT(signed_out.logs, ElementsAre("info request:logout", "info response:logout ok"));
  // The account is gone on this device as soon as logout has replied, whether or not the backend
  // has heard of it yet.
  EXPECT_EQ(call("get_account").value(), nullptr);
  // The session is revoked in the background, so this has to wait. The request must still carry
  // the token, although the local session was already removed.
  auto revoked = await_received("DELETE", "/api/sessions");
  ASSERT_EQ(revoked.size(), 1u);
  EXPECT_TRUE(revoked[0].header("Authorization").has_value());
}

// The counterpart of the guest test: each card change must reach the backend as its own request,
// after the reply. Every push is awaited before the next command is sent, so a missing request
// shows at the command that should have caused it.
TEST_F(CommandsTest, SignedInCardChangesArePushedAfterTheReply) {
  ASSERT_TRUE(call("enable_dictionary", {{"langAlpha", "eng"}, {"langBeta", "eng"}}).ok());
  sign_in();
  Exchange created = call("create_card", {{"entryId", kGoose}, {"targetLang", "jpn"}});
  ASSERT_TRUE(created.ok());
  const std::string card_id = created.value()["id"];
  // Exactly one: the wait ends at the first request, and a second one already recorded by then
  // would fail the comparison.
  EXPECT_EQ(await_received("POST", "/api/cards").size(), 1u);

  ASSERT_TRUE(call("grade_card", {{"cardId", card_id},
                                  {"correct", true},
                                  {"context", {{"mode", "type"}, {"duration_ms", 2500}}}})
                  .ok());
  // Grading leads to two requests, an update of the card and a review of its own, which names the
  // card in its body.
  EXPECT_EQ(await_received("PUT", "/api/cards/" + card_id).size(), 1u);
  auto reviews = await_received("POST", "/api/reviews");
  ASSERT_EQ(reviews.size(), 1u);
  EXPECT_NE(reviews[0].body.find(card_id), std::string::npos);

  ASSERT_TRUE(call("set_card_status", {{"cardId", card_id}, {"status", "known"}}).ok());
  // The records are cumulative, so the expected number is two: one update from grading and one
  // from this status change.
  EXPECT_EQ(await_received("PUT", "/api/cards/" + card_id, 2).size(), 2u);
  ASSERT_TRUE(call("delete_card", {{"cardId", card_id}}).ok());
  EXPECT_EQ(await_received("DELETE", "/api/cards/" + card_id).size(), 1u);
}

TEST_F(CommandsTest, RefusedCodeKeepsThePendingSignInAndIsNeverShown) {
  EXPECT_TRUE(call("start_browser_login").ok());
  // The backend quotes the code twice: both quotes are blanked.
  server_->faults().add(
      "POST", "/api/sessions",
      devserver::Fault::answer(401, R"({"errors":{"detail":"wrong-code-123 / wrong-code-123"}})"));
  // The prepared 401 answers this attempt. Its message holds the code twice, so blanking just the
  // first quote would still leave the code in the reply.
  Exchange refused = call("submit_login_code", {{"code", "wrong-code-123"}});
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.value().get<std::string>().find("wrong-code-123"), std::string::npos);
  // Checks that the rest of the backend's message is kept, with a marker in place of each quote;
  // dropping the message altogether would pass the line above but fail here.
  EXPECT_NE(refused.value().get<std::string>().find("[code] / [code]"), std::string::npos)
      << refused.value();
  for (const std::string& line : refused.logs) {
    EXPECT_EQ(line.find("wrong-code-123"), std::string::npos) << line;
  }
  // Wider than the loop above: every line the host has written so far, including log lines of
  // other targets and service records.
  for (const Json& line : host_->lines()) {
    EXPECT_EQ(line.dump().find("wrong-code-123"), std::string::npos) << line.dump();
  }
  // The pending sign-in stays: the right code then succeeds.
  auto user = server_->store().create_user("ana@example.com", "ana");
  // A fresh code for a new user, submitted without another start_browser_login. It can succeed
  // because the refusal kept the verifier, and because the prepared answer was used up by the
  // first attempt.
  auto code = server_->store().issue_login_code(*user, std::nullopt);
  Exchange accepted = call("submit_login_code", {{"code", *code}});
  EXPECT_EQ(accepted.value()["email"], "ana@example.com");
  // Success clears the pending sign-in. The error is about the missing login and not about a used
  // code, so the second attempt ended before the backend was asked.
  EXPECT_EQ(call("submit_login_code", {{"code", *code}}).value(), "no pending browser login");
}

// Shows that a waiting command does not hold up the ones sent after it. The two delays are 1300 ms
// apart, which leaves room for a slow machine before the order could turn.
TEST_F(CommandsTest, SlowCommandsReplyInCompletionOrder) {
  // Both wait at the backend; the first sent waits longer.
  server_->faults().add("POST", "/api/installs",
                        devserver::Fault::of(devserver::FaultKind::kDelay, 1500ms));
  server_->faults().add("POST", "/api/sessions",
                        devserver::Fault::of(devserver::FaultKind::kDelay, 200ms));
  // Needed so that the code below reaches the delayed backend request instead of failing at once
  // for want of a pending login.
  ASSERT_TRUE(call("start_browser_login").ok());
  // send() returns the id without waiting for a reply, so both commands are under way together.
  const int slow = host_->send("create_or_update_install");
  const int fast = host_->send("submit_login_code", {{"code", "unknown"}});
  // The default passed to value() is the wrong answer in both lines, so a reply without "ok" fails
  // the test. The code is unknown to the backend, so the fast command ends in an error; its timing
  // is what counts.
  ASSERT_FALSE(host_->reply(fast).value("ok", true));
  ASSERT_TRUE(host_->reply(slow).value("ok", false));
  std::vector<Json> replies;
  for (const Json& line : host_->lines()) {
    // Id 1 belongs to start_browser_login, the first call of this test. Another call placed before
    // the two would add its own reply to the list.
    if (line.contains("ok") && line["id"] != 1) replies.push_back(line["id"]);
  }
  // The host writes each reply as one line when it is ready, so the order of the lines is the
  // order of completion, here the reverse of the order of sending.
  EXPECT_THAT(replies, ElementsAre(fast, slow));
}

}  // namespace
}  // namespace ipc_test

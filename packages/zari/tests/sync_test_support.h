// Helpers of the sync engine's tests: the log lines written while a LogCapture lives, the crash
// reports captured while a CrashCapture lives (a recording client), and SyncTest: a development
// backend started once per suite on a free loopback port, with the API client pointed at it; per
// test a fresh user there, a fresh encrypted user.db here signed in as that user, and helpers to
// write local rows and server cards directly.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/background.h"
#include "common/clock.h"
#include "common/crash_report.h"
#include "common/log.h"
#include "common/uuid.h"
#include "darurored/client.h"
#include "darurored/testing.h"
#include "devserver/server.h"
#include "flash_test_db.h"
#include "zari/flash/replicator.h"
#include "zari/queries/cards.h"
#include "zari/queries/reviews.h"

namespace zari::testing {

// Lines as "{level} {target} {message}", e.g. "warning zari::sync sync cards unreachable: ...".
class LogCapture {
 public:
  LogCapture() {
    common::log::configure({std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)}, "%l %n %v",
                           spdlog::level::debug);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() {
    common::log::configure({std::make_shared<spdlog::sinks::stderr_color_sink_mt>()}, "%+");
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The lines that contain `part`.
  std::vector<std::string> matching(const std::string& part) const {
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
      if (line.find(part) != std::string::npos) out.push_back(line);
    }
    return out;
  }
  std::string all() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

class CrashCapture {
 public:
  CrashCapture() {
    common::crash_report::Options options;
    options.release = "v0.0.0-test";
    options.tags = {{"mode", "test"}};
    options.transport = transport_;
    guard_ = std::make_unique<common::crash_report::Guard>(common::crash_report::init(options));
  }
  // Every report captured so far, once the sender has handed them over.
  std::vector<common::crash_report::Report> reports() const {
    common::crash_report::current().flush(std::chrono::seconds(10));
    return transport_->reports();
  }

 private:
  std::shared_ptr<common::crash_report::RecordingTransport> transport_ =
      std::make_shared<common::crash_report::RecordingTransport>();
  std::unique_ptr<common::crash_report::Guard> guard_;
};

class SyncTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    devserver::Options options;
    options.page_size = 2;
    auto started = devserver::Server::start(options);
    ASSERT_TRUE(started.ok()) << started.error().chain();
    server_ = std::move(started).value();
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(server_);
    server_->faults().clear();
    server_->clear_requests();
    darurored::testing::set_api_url(server_->api_url());
    new_user();
  }

  // Makes a fresh user at the backend with a live session the test's own from now on.
  void new_user() {
    static int users = 0;
    auto user = server_->store().create_user(fmt::format("sync+{}@example.com", ++users), "sync");
    ASSERT_TRUE(user.ok()) << user.error().chain();
    user_id_ = *user;
    auto token = server_->store().create_session(user_id_);
    ASSERT_TRUE(token.ok()) << token.error().chain();
    token_ = *token;
  }
  void TearDown() override {
    // Detached pushes of this test must not reach the next test's backend state.
    EXPECT_TRUE(common::background::wait_idle(std::chrono::seconds(30)));
    server_->faults().clear();
    darurored::testing::set_api_url(std::nullopt);
  }

  // Stores the account row of this test's user.
  void sign_in(const TestDb& db) const {
    auto created = account::create_account(db.pool(), {user_id_, "s@example.com", "s", token_});
    ASSERT_TRUE(created.ok()) << created.error().chain();
  }

  // A card of `owner` waiting to be pushed, inserted straight into `cards`.
  static models::card::Card put_local_card(const TestDb& db, std::optional<std::string> owner,
                                           std::optional<std::string> notes = std::nullopt) {
    models::card::Card card = models::card::Card::make_default();
    card.user_id = std::move(owner);
    card.notes = std::move(notes);
    auto connection = db.pool()->get();
    EXPECT_TRUE(connection.ok());
    auto stored = queries::cards::insert_card(**connection, card);
    EXPECT_TRUE(stored.ok()) << stored.error().chain();
    return stored.ok() ? *stored : card;
  }

  static std::optional<models::card::Card> local_card(const TestDb& db, const std::string& id) {
    auto connection = db.pool()->get();
    EXPECT_TRUE(connection.ok());
    auto found = queries::cards::card_by_id(**connection, id);
    if (!found.ok()) return std::nullopt;
    return *found;
  }

  // A card stored on the server for this test's user, as if pushed by another installation.
  devserver::Json put_server_card(const std::string& id, common::Time updated_at,
                                  devserver::Json extra = devserver::Json::object()) const {
    devserver::Json card = {{"id", id},
                            {"entry_id", common::new_uuid_text()},
                            {"target_lang", "eng"},
                            {"status", "learning"},
                            {"inserted_at", common::format_rfc3339(updated_at)},
                            {"updated_at", common::format_rfc3339(updated_at)}};
    for (auto& [key, value] : extra.items()) card[key] = value;
    auto stored = server_->store().upsert_card(user_id_, card);
    EXPECT_TRUE(stored.ok() && *stored);
    return stored.ok() && *stored ? **stored : devserver::Json();
  }

  // The requests received on this path (with the /api prefix), oldest first.
  std::vector<devserver::RecordedRequest> requests_on(const std::string& method,
                                                      const std::string& path_prefix) const {
    std::vector<devserver::RecordedRequest> found;
    for (auto& request : server_->requests()) {
      if (request.method == method && request.path.rfind(path_prefix, 0) == 0) {
        found.push_back(request);
      }
    }
    return found;
  }

  static inline std::unique_ptr<devserver::Server> server_;
  std::string user_id_;
  std::string token_;
};

}  // namespace zari::testing

// A fresh user.db and a development backend on a free loopback port with the API client pointed
// at it, one user at the backend with a live session, and helpers to sign that user in locally and
// to read what the backend received.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/background.h"
#include "darurored/client.h"
#include "darurored/testing.h"
#include "devserver/server.h"
#include "flash_test_db.h"

namespace zari::testing {

class SyncBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = devserver::Server::start({});
    ASSERT_TRUE(started.ok()) << started.error().chain();
    server_ = std::move(started).value();
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(server_);
    ASSERT_TRUE(db_.pool()) << "the test database did not open";
    server_->faults().clear();
    server_->clear_requests();
    darurored::testing::set_api_url(server_->api_url());
    darurored::PREFER_IPV4.store(false);
    static int users = 0;
    email_ = "ada+" + std::to_string(++users) + "@example.com";
    auto user = server_->store().create_user(email_, "ada");
    ASSERT_TRUE(user.ok()) << user.error().chain();
    user_id_ = *user;
    auto token = server_->store().create_session(user_id_);
    ASSERT_TRUE(token.ok()) << token.error().chain();
    token_ = *token;
  }
  void TearDown() override {
    EXPECT_TRUE(common::background::wait_idle(std::chrono::seconds(20)));
    darurored::testing::set_api_url(std::nullopt);
    server_->faults().clear();
  }

  // The account row of the backend's user with its live token.
  void sign_in() const {
    auto created = account::create_account(db_.pool(), {user_id_, email_, "ada", token_});
    ASSERT_TRUE(created.ok()) << created.error().chain();
  }

  // The requests the backend received with this method and path (API prefix included).
  std::vector<devserver::RecordedRequest> requests(const std::string& method,
                                                   const std::string& path) const {
    std::vector<devserver::RecordedRequest> out;
    for (auto& request : server_->requests()) {
      if (request.method == method && request.path == path) out.push_back(request);
    }
    return out;
  }
  std::string api(const std::string& path) const { return "/api" + path; }

  static inline std::unique_ptr<devserver::Server> server_;
  TestDb db_{2};
  std::string email_;
  std::string user_id_;
  std::string token_;
};

}  // namespace zari::testing

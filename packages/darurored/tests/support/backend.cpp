// The per-test development backend.
#include "support/backend.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "darurored/client.h"
#include "darurored/testing.h"

namespace darurored::test {

// Starts one backend for a whole suite and resets what tests share before each one: faults,
// request log, API URL, route overrides and the PREFER_IPV4 flag. If the start fails,
// shared_server_ stays null and SetUp stops each test there. Pages hold two items.
void BackendTest::SetUpTestSuite() {
  devserver::Options options;
  options.page_size = 2;
  auto started = devserver::Server::start(options);
  ASSERT_TRUE(started.ok()) << started.error().chain();
  shared_server_ = std::move(started).value();
}

void BackendTest::TearDownTestSuite() {
  shared_server_.reset();
}

void BackendTest::SetUp() {
  ASSERT_TRUE(shared_server_);
  server_ = shared_server_.get();
  server_->faults().clear();
  server_->clear_requests();
  testing::set_api_url(server_->api_url());
  testing::set_route_resolve(false, {});
  testing::set_route_resolve(true, {});
  PREFER_IPV4.store(false);
  // The store outlives a single test, so the counter gives each user a fresh address: ann+1, then
  // ann+2.
  static int users = 0;
  auto user = server_->store().create_user(fmt::format("ann+{}@example.com", ++users), "ann");
  ASSERT_TRUE(user.ok()) << user.error().chain();
  user_id_ = *user;
  auto token = server_->store().create_session(user_id_);
  ASSERT_TRUE(token.ok()) << token.error().chain();
  token_ = *token;
}

// Undoes the client's global settings so that they do not reach tests outside this fixture.
void BackendTest::TearDown() {
  testing::set_api_url(std::nullopt);
  testing::set_route_resolve(false, {});
  testing::set_route_resolve(true, {});
  PREFER_IPV4.store(false);
  server_->faults().clear();
}

devserver::RecordedRequest BackendTest::last_request(const std::string& path) const {
  auto requests = server_->requests();
  // Walks backwards so that the newest match wins.
  for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
    if (it->path == path) return *it;
  }
  // Fails the test without stopping it; the caller gets an empty record.
  ADD_FAILURE() << "no request on " << path;
  return {};
}

std::string BackendTest::golden(const std::string& name) {
  std::ifstream file(std::string(NEMLO_TEST_DATA_DIR) + "/requests/" + name);
  EXPECT_TRUE(file) << "missing golden text " << name;
  std::stringstream text;
  text << file.rdbuf();
  std::string body = text.str();
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
  return body;
}

}  // namespace darurored::test

// The development backend's own guarantees that tests elsewhere lean on: loopback only, and the
// /__dev controls for tests that drive the executable.
#include <gtest/gtest.h>

#include "darurored/client.h"
#include "darurored/endpoints.h"
#include "darurored/error.h"
#include "support/backend.h"

namespace darurored::test {
namespace {

// Checks what the development server refuses at start, how it reads port numbers, and that a test
// holding only its HTTP address can create users and script faults through /__dev. The first two
// tests need no running server; the last one uses the fixture's server_.
TEST(DevServer, ListensOnLoopbackOnly) {
  // The two wildcard addresses, a LAN address, and a host name that a mere check for the prefix
  // "127." would let through.
  for (const char* host : {"0.0.0.0", "192.168.1.10", "127.example.com", "::"}) {
    devserver::Options options;
    options.host = host;
    EXPECT_FALSE(devserver::Server::start(options).ok()) << host;
  }
}

TEST(DevServer, TakesOnlyPortsThatExist) {
  struct Case {
    const char* text;
    std::optional<int> port;
  };
  // Port 0 is accepted as a number. 4294967377 is 2^32 + 81, so a parser that wrapped to 32 bits
  // would return the valid port 81 instead of nothing.
  for (Case c : {Case{"47800", 47800}, Case{"1", 1}, Case{"65535", 65535}, Case{"0", 0},
                 Case{"65536", {}}, Case{"99999", {}}, Case{"-1", {}}, Case{"80x", {}},
                 Case{" 80", {}}, Case{"", {}}, Case{"4294967377", {}}}) {
    EXPECT_EQ(devserver::parse_port(c.text), c.port) << c.text;
  }
  // Options can be filled without parse_port, so start has to check the range itself.
  for (int port : {-1, 65536, 99999}) {
    devserver::Options options;
    options.port = port;
    EXPECT_FALSE(devserver::Server::start(options).ok()) << port;
  }
}

using DevControlTest = BackendTest;

TEST_F(DevControlTest, UsersAndFaultsCanBeScriptedOverHttp) {
  auto post = [this](const std::string& path, const std::string& body) {
    http::Request request;
    request.method = "POST";
    request.url = server_->origin() + path;
    request.json(body);
    return client_for(false).perform(request);
  };
  auto user = post("/__dev/users", R"({"email":"cy@example.com"})");
  ASSERT_TRUE(user.ok()) << user.error().chain();
  ASSERT_EQ(user->status, 201);
  // The token from the answer works as a session at once; the username "cy" is the part of the
  // email before the @.
  std::string token = nlohmann::json::parse(user->body)["token"];
  auto account = get_account(token);
  ASSERT_TRUE(account.ok()) << account.error().chain();
  EXPECT_EQ(account->username, "cy");

  // The fault hits the next matching GET only: the first get_account below gets 429, the second
  // reaches the real handler again.
  auto fault = post("/__dev/faults", R"({"method":"GET","path":"/api/account","status":429})");
  ASSERT_TRUE(fault.ok());
  EXPECT_EQ(fault->status, 204);
  auto refused = get_account(token);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().find<KestoError>()->status, 429);
  EXPECT_TRUE(error::is_transient(refused.error()));
  EXPECT_TRUE(get_account(token).ok()) << "a fault hits once unless told otherwise";
}

}  // namespace
}  // namespace darurored::test

// The alternate-route send rule over refused addresses, the development backend's faults as the
// caller sees them, redirects, and requests refused before sending.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "darurored/client.h"
#include "darurored/endpoints.h"
#include "darurored/error.h"
#include "darurored/testing.h"
#include "support/backend.h"

namespace darurored::test {
namespace {

using namespace std::chrono_literals;
using devserver::Fault;
using devserver::FaultKind;

// Drives the real client against a loopback backend and judges each call by its result, by the
// shared PREFER_IPV4 flag and by the backend's request log. routes() decides which of the two
// clients can connect, and faults queued on the backend decide what a connected request gets back,
// so both are set before the call under test. The flag carries over from one call to the next
// within a test, and some tests depend on that order. Tests about redirects and refused input
// leave routes() out and set their own API URL.
constexpr const char* kWorking = "127.0.0.1";
constexpr const char* kRefused = "127.0.0.2";  // loopback, but nothing listens there

// The assignment replaces whatever headers the answer had, so Location is the only one set here.
// The location is passed on as given, without checking it against the status.
Fault redirect(int status, std::string location) {
  Fault fault = Fault::answer(status);
  fault.headers = {{"Location", std::move(location)}};
  return fault;
}

// The API URL uses a host name instead of an address, because routes() works by deciding what that
// name resolves to for each client.
class SendRuleTest : public BackendTest {
 protected:
  // The base class has to run first: server_ starts as null, and the port is read from it here.
  void SetUp() override {
    BackendTest::SetUp();
    testing::set_api_url(fmt::format("http://api.test:{}/api", server_->port()));
  }

  // Makes each route reach either the backend or a refused address.
  void routes(const char* default_route, const char* ipv4_route) {
    auto entry = [this](const char* address) {
      return std::vector<std::string>{fmt::format("api.test:{}:{}", server_->port(), address)};
    };
    // The first argument picks the client: false for the default route, true for the IPv4 one.
    testing::set_route_resolve(false, entry(default_route));
    testing::set_route_resolve(true, entry(ipv4_route));
  }

  // Goes through send_request() directly, because the typed calls such as get_account() do not
  // show the status or the route that answered. An error status still counts as a successful send
  // here.
  common::Result<SentResponse> send_account_read() {
    auto url = joined_url("account");
    // An ASSERT macro returns without a value, so it cannot be used in a function that returns a
    // Result.
    EXPECT_TRUE(url.ok());
    http::Request request;
    request.url = *url;
    add_bearer(request, token_);
    // The builder ignores which client it is asked for and returns a copy, so an attempt on either
    // route sends the same request.
    return send_request([&](const http::Client&) { return request; });
  }

  std::size_t requests_on(const std::string& path) const {
    std::size_t count = 0;
    for (const auto& request : server_->requests()) count += request.path == path;
    return count;
  }
};

TEST_F(SendRuleTest, WorkingDefaultRouteIsUsedAndTheFlagStays) {
  // With the IPv4 address refused, a 200 can only have come over the default route.
  routes(kWorking, kRefused);
  auto sent = send_account_read();
  ASSERT_TRUE(sent.ok()) << sent.error().chain();
  EXPECT_EQ(sent->response.status, 200);
  EXPECT_FALSE(sent->via_ipv4);
  EXPECT_FALSE(PREFER_IPV4.load());
}

TEST_F(SendRuleTest, RefusedDefaultRouteFallsBackToIpv4AndFlipsTheFlag) {
  routes(kRefused, kWorking);
  // The refused attempt never reaches the backend, so this fault is still waiting when the IPv4
  // attempt arrives.
  server_->faults().add("GET", "/api/account", Fault::answer(500));
  auto sent = send_account_read();
  ASSERT_TRUE(sent.ok()) << sent.error().chain();
  EXPECT_EQ(sent->response.status, 500) << "any answer counts, whatever its status";
  EXPECT_TRUE(sent->via_ipv4);
  EXPECT_TRUE(PREFER_IPV4.load());

  // The IPv4 client now goes first, even with both routes working.
  routes(kWorking, kWorking);
  auto next = send_account_read();
  ASSERT_TRUE(next.ok());
  EXPECT_TRUE(next->via_ipv4);
  EXPECT_TRUE(PREFER_IPV4.load());

  // And back: the IPv4 client refused, the default route answers.
  routes(kWorking, kRefused);
  // Success here also shows that the queued 500 was used up by an earlier request.
  auto back = get_account(token_);
  ASSERT_TRUE(back.ok()) << back.error().chain();
  EXPECT_FALSE(PREFER_IPV4.load());
}

TEST_F(SendRuleTest, BothRoutesRefusedNamesTheFirstFailure) {
  routes(kRefused, kRefused);
  // The flag decides which route goes first and so which failure is named. With false the default
  // route fails first and the message starts with "ipv4 fallback also failed after: "; with true
  // the roles swap.
  for (bool preferred : {false, true}) {
    PREFER_IPV4.store(preferred);
    auto account = get_account(token_);
    ASSERT_FALSE(account.ok());
    const common::Error& error = account.error();
    std::string expected_prefix =
        preferred ? "default route also failed after: " : "ipv4 fallback also failed after: ";
    EXPECT_TRUE(error.message().starts_with(expected_prefix)) << error.message();
    EXPECT_NE(error.message().find("api.test"), std::string::npos) << "names the first failure";
    ASSERT_GE(error.links().size(), 2u);
    // The combined error must still be recognised as transient although the connection failures
    // now sit beneath another message.
    EXPECT_TRUE(error::is_transient(error));
    EXPECT_EQ(PREFER_IPV4.load(), preferred) << "the flag is not touched";
  }
}

TEST_F(SendRuleTest, FailureAfterConnectingIsNotRetried) {
  // Both routes work, so a retry would succeed and show up as a second logged request.
  routes(kWorking, kWorking);
  server_->faults().add("GET", "/api/account", Fault::of(FaultKind::kDrop));
  auto account = get_account(token_);
  ASSERT_FALSE(account.ok());
  // The connection closed before any status arrived, so there is no answer to build a KestoError
  // from.
  EXPECT_FALSE(account.error().find<KestoError>());
  EXPECT_TRUE(error::is_transient(account.error()));
  EXPECT_EQ(requests_on("/api/account"), 1u) << "no retry";
  EXPECT_FALSE(PREFER_IPV4.load());
}

// Each scripted fault of the backend reaches the caller as its own kind of error.
TEST_F(SendRuleTest, BackendFaultsBecomeTheRightErrors) {
  routes(kWorking, kWorking);
  // Exactly one of the two expectations applies: when kind is set, kesto_status is 0 and is not
  // looked at.
  struct Case {
    const char* name;
    Fault fault;
    std::optional<http::ErrorKind> kind;  // an HTTP-client error of this kind...
    int kesto_status;                     // ...or a KestoError with this status
    bool transient;
  };
  // Of the three error statuses only 503 is transient, while each HTTP-client error in the table
  // is. The 204 is a success status, so its empty body gets as far as the decoder and fails there.
  const Case cases[] = {
      {"503", Fault::answer(503), std::nullopt, 503, true},
      {"500", Fault::answer(500), std::nullopt, 500, false},
      {"401", Fault::answer(401), std::nullopt, 401, false},
      {"malformed", Fault::of(FaultKind::kMalformed), http::ErrorKind::kDecode, 0, true},
      {"truncated", Fault::of(FaultKind::kTruncated), http::ErrorKind::kBody, 0, true},
      {"dropped", Fault::of(FaultKind::kDrop), http::ErrorKind::kRequest, 0, true},
      {"empty 204", Fault::answer(204), http::ErrorKind::kDecode, 0, true},
  };
  for (const Case& c : cases) {
    // One fault is queued per pass and spent by that pass's request, so the next case meets its
    // own fault.
    server_->faults().add("GET", "/api/cards/modifications", c.fault);
    auto page = get_card_modifications(token_, std::nullopt, std::nullopt);
    ASSERT_FALSE(page.ok()) << c.name;
    const common::Error& error = page.error();
    if (c.kind) {
      const http::HttpError* http = http::find_http_error(error);
      ASSERT_TRUE(http) << c.name << ": " << error.chain();
      EXPECT_EQ(http->kind, *c.kind) << c.name << ": " << error.chain();
      // A false connect flag marks a failure after the connection was made, the kind that must not
      // move to the other route.
      EXPECT_FALSE(http->connect) << c.name;
    } else {
      ASSERT_TRUE(error.find<KestoError>()) << c.name << ": " << error.chain();
      EXPECT_EQ(error.find<KestoError>()->status, c.kesto_status);
    }
    EXPECT_EQ(error::is_transient(error), c.transient) << c.name;
  }
  // Seven cases must leave exactly seven logged requests, the dropped one included.
  EXPECT_EQ(requests_on("/api/cards/modifications"), std::size(cases)) << "none was retried";
}

TEST_F(SendRuleTest, ErrorAnswerBodiesAreKeptOrMarkedInvalid) {
  routes(kWorking, kWorking);
  server_->faults().add("GET", "/api/account", Fault::answer(502, "<html>Bad Gateway</html>"));
  auto html = get_account(token_);
  ASSERT_FALSE(html.ok());
  // A body that is not JSON is replaced by the JSON string "invalid json", while the valid body
  // below appears unchanged.
  EXPECT_EQ(html.error().message(), R"(request failed with status 502 Bad Gateway "invalid json")");

  server_->faults().add("GET", "/api/account", Fault::answer(422, R"({"errors":{"x":["bad"]}})"));
  auto json = get_account(token_);
  ASSERT_FALSE(json.ok());
  EXPECT_EQ(json.error().message(),
            R"(request failed with status 422 Unprocessable Entity {"errors":{"x":["bad"]}})");
}

TEST_F(SendRuleTest, DecodeErrorNamesTheUrl) {
  routes(kWorking, kWorking);
  // The status and the JSON syntax are fine, so the failure comes from reading the id field.
  server_->faults().add("GET", "/api/account", Fault::answer(200, R"({"id":"not a uuid"})"));
  auto account = get_account(token_);
  ASSERT_FALSE(account.ok());
  EXPECT_NE(account.error().message().find("http://api.test:"), std::string::npos)
      << account.error().message();
}

TEST_F(SendRuleTest, DelayIsWaitedForButAStalledAnswerFails) {
  routes(kWorking, kWorking);
  server_->faults().add("GET", "/api/account", Fault::of(FaultKind::kDelay, 300ms));
  EXPECT_TRUE(get_account(token_).ok());

  // The first delay of 300 ms passes under the default limit. Lowering the limit to 1 s lets a
  // delay of 2.5 s count as a stall without a long test.
  http::set_stall_limit(1s);
  server_->faults().add("GET", "/api/account", Fault::of(FaultKind::kDelay, 2500ms));
  auto stalled = get_account(token_);
  // Restored before the first ASSERT, which would leave the test at once and keep the short limit
  // for later tests.
  http::set_stall_limit(http::kDefaultStallLimit);
  ASSERT_FALSE(stalled.ok());
  const http::HttpError* http = http::find_http_error(stalled.error());
  ASSERT_TRUE(http) << stalled.error().chain();
  EXPECT_FALSE(http->connect);
  EXPECT_TRUE(error::is_transient(stalled.error()));
  // One request for each call, so the stalled one was not sent again.
  EXPECT_EQ(requests_on("/api/account"), 2u);
}

TEST_F(SendRuleTest, RedirectsKeepTheBearerOnlyOnTheSameOrigin) {
  testing::set_api_url(server_->api_url());
  std::string same_origin = server_->origin() + "/api/account";
  // The same backend and port under another host name, which makes it a different origin whose
  // requests can still be inspected.
  std::string other_host = fmt::format("http://localhost:{}/api/account", server_->port());

  server_->faults().add("GET", "/api/account", redirect(307, same_origin));
  ASSERT_TRUE(get_account(token_).ok());
  auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + token_);

  // Emptying the log makes index 1 the redirected request again.
  server_->clear_requests();
  server_->faults().add("GET", "/api/account", redirect(302, other_host));
  auto elsewhere = get_account(token_);
  ASSERT_FALSE(elsewhere.ok());
  // The 401 comes from the redirected request: it was followed, but arrived without the bearer.
  EXPECT_EQ(elsewhere.error().find<KestoError>()->status, 401);
  requests = server_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[1].header("Authorization")) << "the token never goes to another host";
}

TEST_F(SendRuleTest, RedirectsLeaveOnlyForHttps) {
  testing::set_api_url(server_->api_url());
  // The localhost redirect in the test above is plain HTTP too and is followed; this target is not
  // a loopback host.
  server_->faults().add("GET", "/api/account", redirect(301, "http://example.com/account"));
  auto account = get_account(token_);
  ASSERT_FALSE(account.ok());
  const http::HttpError* http = http::find_http_error(account.error());
  ASSERT_TRUE(http) << account.error().chain();
  EXPECT_EQ(http->kind, http::ErrorKind::kRedirect);
}

TEST_F(SendRuleTest, UnsafeHeaderValuesAreRefusedBeforeSending) {
  testing::set_api_url(server_->api_url());
  // The line break would end the Authorization header and begin a second one, so building the
  // request has to fail.
  auto account = get_account("token\r\nX-Injected: 1");
  ASSERT_FALSE(account.ok());
  const http::HttpError* http = http::find_http_error(account.error());
  ASSERT_TRUE(http);
  EXPECT_EQ(http->kind, http::ErrorKind::kBuilder);
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(SendRuleTest, UnparsableBaseUrlFailsBeforeSending) {
  testing::set_api_url("not a url");
  // The two calls fail at different stages. This one reaches the HTTP client, which reports
  // kBuilder and counts as transient; get_account() below fails while the URL is parsed, which is
  // not transient.
  auto text_formed = get_settings(token_);
  ASSERT_FALSE(text_formed.ok());
  const http::HttpError* http = http::find_http_error(text_formed.error());
  ASSERT_TRUE(http) << text_formed.error().chain();
  EXPECT_EQ(http->kind, http::ErrorKind::kBuilder);
  EXPECT_TRUE(error::is_transient(text_formed.error()));

  auto joined = get_account(token_);
  ASSERT_FALSE(joined.ok());
  EXPECT_FALSE(http::find_http_error(joined.error())) << "the URL parser's own error";
  EXPECT_FALSE(error::is_transient(joined.error()));
  EXPECT_TRUE(server_->requests().empty());
}

}  // namespace
}  // namespace darurored::test

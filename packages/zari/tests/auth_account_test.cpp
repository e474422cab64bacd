// Sign-in (code exchange and the account row it makes), sign-out with the revocation observed at
// the backend, and the profile refreshes, against the development backend.
#include <gtest/gtest.h>

#include "devserver/faults.h"
#include "sync_backend.h"
#include "sync_test_support.h"
#include "zari/account.h"
#include "zari/auth.h"
#include "zari/queries/user_settings.h"

namespace zari::auth {
namespace {

using Json = nlohmann::json;

class AuthAccount : public testing::SyncBackendTest {
 protected:
  // A failed read is recorded as a test failure and then returned as empty, so the calling test
  // continues without dereferencing an error.
  std::optional<models::account::Account> stored_account() const {
    auto account = account::get_account(db_.pool());
    EXPECT_TRUE(account.ok());
    return account.ok() ? *account : std::nullopt;
  }
  // Asks the backend's store directly instead of sending a request, so the check adds nothing to
  // the request log that the tests count.
  bool session_alive(const std::string& token) const {
    return server_->store().session_user(token)->has_value();
  }
  // Issued in the store for the fixture's user, which spares a browser sign-in. Each exchange in
  // these tests draws its own code.
  std::string new_code() const {
    return *server_->store().issue_login_code(user_id_, std::nullopt);
  }
};

TEST_F(AuthAccount, ACodeIsExchangedForASessionAndStoredAsTheAccount) {
  // Seeded before the sign-in so that adoption has one setting to bring over; the last checks of
  // this test look for it.
  ASSERT_TRUE(server_->store()
                  .merge_settings(user_id_, {{{"kind", "review_reminder"},
                                              {"updated_at", "2026-01-01T00:00:00Z"},
                                              {"value", true}}})
                  .ok());
  auto session = login_with_code(new_code(), "verifier-1");
  ASSERT_TRUE(session.ok()) << session.error().chain();
  EXPECT_EQ(session->user.id.to_string(), user_id_);
  const Json sent = Json::parse(requests("POST", api("/sessions")).at(0).body);
  // The issued code is copied from the request itself, so the comparison pins the method, the
  // verifier and the absence of further fields.
  EXPECT_EQ(sent,
            (Json{{"code", sent["code"]}, {"method", "login_code"}, {"verifier", "verifier-1"}}));
  // There is no session yet at this point, so the exchange must go out without a bearer token.
  EXPECT_FALSE(requests("POST", api("/sessions")).at(0).header("Authorization"));

  // login_with_code only returns the session; the row is written here. The tests below use that
  // split to make the second step fail alone.
  auto account = persist_session(db_.pool(), *session);
  ASSERT_TRUE(account.ok()) << account.error().chain();
  EXPECT_EQ(account->email, email_);
  EXPECT_EQ(account->username, "ada");
  const auto row = stored_account();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->user_id, user_id_);
  EXPECT_EQ(row->token, session->token);
  // The server's settings were adopted with the new session.
  auto connection = db_.pool()->get();
  auto settings = queries::user_settings::list_all(*connection);
  ASSERT_EQ(settings->size(), 1u);
  // Values are stored as JSON text, so the boolean true reads back as the four letters "true".
  EXPECT_EQ(settings->at(0).value, "true");
}

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(AuthAccount, ARefusedCodeIsLoggedWithoutItAndNothingIsStored) {
  // The backend's own refusal, and one that quotes the code twice in its detail.
  for (bool echoed : {false, true}) {
    if (echoed) {
      server_->faults().add(
          "POST", api("/sessions"),
          devserver::Fault::answer(
              401, R"({"errors":{"detail":"code WRONG-CODE-42 unknown, got WRONG-CODE-42"}})"));
    }
    testing::LogCapture log;
    auto session = login_with_code("WRONG-CODE-42", "verifier-1");
    ASSERT_FALSE(session.ok());
    const std::string chain = session.error().chain();
    EXPECT_NE(chain.find("401"), std::string::npos) << chain;
    EXPECT_EQ(chain.find("WRONG-CODE-42"), std::string::npos) << chain;
    EXPECT_EQ(count_of(chain, "[code]"), echoed ? 2u : 0u) << chain;
    EXPECT_EQ(log.matching("error zari::auth ").size(), 1u) << log.all();
    EXPECT_EQ(log.all().find("WRONG-CODE-42"), std::string::npos) << log.all();
    EXPECT_FALSE(stored_account());
  }
}

TEST_F(AuthAccount, AFailedAccountInsertRevokesTheNewSessionOnce) {
  sign_in();  // the same user already has a row: the insert fails on its key
  auto session = login_with_code(new_code(), "v");
  ASSERT_TRUE(session.ok());
  auto account = persist_session(db_.pool(), *session);
  ASSERT_FALSE(account.ok());
  // No wait for background work is needed here: the revocation has been sent by the time
  // persist_session returns. Otherwise the new session would stay alive at the backend with no
  // local row that knows its token.
  const auto deletes = requests("DELETE", api("/sessions"));
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].header("Authorization"), "Bearer " + session->token);
  EXPECT_FALSE(session_alive(session->token));
  // The token still belongs to the first sign_in, so neither the failed insert nor the revocation
  // touched the session in use.
  EXPECT_EQ(stored_account()->token, token_);  // the earlier row is untouched
}

TEST_F(AuthAccount, AFailedSettingsAdoptionIsLoggedAndTheSignInStillSucceeds) {
  // Only the settings request fails; the code exchange uses another path and still works.
  server_->faults().add("GET", api("/settings"), devserver::Fault::answer(500));
  auto session = login_with_code(new_code(), "v");
  ASSERT_TRUE(session.ok());
  // Starts after the exchange, so the count below covers persist_session alone.
  testing::LogCapture log;
  auto account = persist_session(db_.pool(), *session);
  ASSERT_TRUE(account.ok()) << account.error().chain();
  EXPECT_EQ(log.matching("warning zari::auth settings adopt: ").size(), 1u) << log.all();
  EXPECT_TRUE(stored_account());
}

TEST_F(AuthAccount, SignOutDeletesTheRowAndRevokesTheSessionAtTheBackend) {
  ASSERT_TRUE(logout(db_.pool()).ok());  // guest: nothing to do, nothing sent
  EXPECT_TRUE(server_->requests().empty());

  sign_in();
  ASSERT_TRUE(logout(db_.pool()).ok());
  EXPECT_FALSE(stored_account());
  // The local row is gone as soon as logout returns, but the revocation runs in the background.
  // Without this wait the request might not have reached the backend when it is counted.
  ASSERT_TRUE(common::background::wait_idle(std::chrono::seconds(20)));
  const auto deletes = requests("DELETE", api("/sessions"));
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].header("Authorization"), "Bearer " + token_);
  EXPECT_FALSE(session_alive(token_));
}

TEST_F(AuthAccount, SignOutSucceedsLocallyWhenTheBackendIsUnreachable) {
  sign_in();
  // Redirected after sign_in, so that only the sign-out meets the dead address.
  darurored::testing::set_api_url("http://127.0.0.1:1/api");  // nothing listens there
  testing::LogCapture log;
  ASSERT_TRUE(logout(db_.pool()).ok());
  EXPECT_FALSE(stored_account());
  ASSERT_TRUE(common::background::wait_idle(std::chrono::seconds(20)));
  // The background failure gives one warning and does not change the answer of logout, which was
  // already successful.
  EXPECT_EQ(log.matching("warning zari::auth sign-out revoke: ").size(), 1u) << log.all();
  EXPECT_EQ(log.all().find(token_), std::string::npos);
  EXPECT_TRUE(session_alive(token_));  // the server half never reports
}

TEST_F(AuthAccount, ProfileRefreshStoresTheBackendsProfileAndSyncsSettings) {
  EXPECT_EQ(*account::fetch_and_update_account(db_.pool()), std::nullopt);  // guest: no request
  EXPECT_EQ(*account::update_profile(db_.pool(), {}), std::nullopt);
  EXPECT_TRUE(server_->requests().empty());

  sign_in();
  // Changed in the backend's store only, so the local row can learn the new name through nothing
  // but the fetch.
  ASSERT_TRUE(server_->store().update_profile(user_id_, {{"username", "lovelace"}}).ok());
  auto refreshed = account::fetch_and_update_account(db_.pool());
  ASSERT_TRUE(refreshed.ok()) << refreshed.error().chain();
  EXPECT_EQ((*refreshed)->username, "lovelace");
  EXPECT_EQ(stored_account()->username, "lovelace");
  // Nothing is pending locally, so the settings sync is a single pull without an update request.
  EXPECT_EQ(requests("GET", api("/settings")).size(), 1u);

  darurored::api::types::UpdateUserParams params;
  // Only the username is filled in; the new name must reach the local row without another fetch by
  // the test.
  params.username = "ada-l";
  auto updated = account::update_profile(db_.pool(), params);
  ASSERT_TRUE(updated.ok()) << updated.error().chain();
  EXPECT_EQ(stored_account()->username, "ada-l");
}

TEST_F(AuthAccount, ProfileRefreshFailuresStoreNothing) {
  sign_in();
  // Fails the first profile request only: the later refresh in this same test is expected to
  // succeed.
  server_->faults().add("GET", api("/account"), devserver::Fault::answer(500));
  EXPECT_FALSE(account::fetch_and_update_account(db_.pool()).ok());
  EXPECT_EQ(stored_account()->username, "ada");

  // A settings failure after the refresh is only a warning.
  server_->faults().add("GET", api("/settings"), devserver::Fault::answer(503));
  ASSERT_TRUE(server_->store().update_profile(user_id_, {{"username", "b"}}).ok());
  testing::LogCapture log;
  auto refreshed = account::fetch_and_update_account(db_.pool());
  // The profile is stored before the settings are synced, so the 503 costs the settings but not
  // the new username.
  ASSERT_TRUE(refreshed.ok());
  EXPECT_EQ((*refreshed)->username, "b");
  EXPECT_EQ(log.matching("warning zari::account settings sync: ").size(), 1u) << log.all();

  // A profile of another user changes nothing.
  darurored::api::types::UserProfile other;
  // A fresh random id cannot be that of the signed-in user, so the update finds no row to change.
  // Storing it anyway would mix one user's profile with another user's token.
  other.id = common::Uuid::random_v4();
  other.email = "eve@example.com";
  other.username = "eve";
  auto stored = account::store_profile(db_.pool(), other);
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().message(), "Record not found");
  EXPECT_EQ(stored_account()->username, "b");
}

}  // namespace
}  // namespace zari::auth

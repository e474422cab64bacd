// The headless pass against a backend that accepts requests but does not answer in time: each
// area stops at its first request that got no answer, leaves the rest pending for the next pass,
// and a pass with the backend back converges.
#include <gtest/gtest.h>

#include "darurored/http/client.h"
#include "darurored/testing.h"
#include "devserver/server.h"
#include "modes/sync.h"
#include "support.h"
#include "zari/account.h"
#include "zari/dict/artifact.h"
#include "zari/flash/push_worker.h"
#include "zari/flash/review_push_worker.h"
#include "zari/queries/cards.h"

namespace {

using namespace std::chrono_literals;

// Requests give up after a second without a byte (the program waits far longer) for its life.
class ShortStallLimits {
 public:
  ShortStallLimits() {
    darurored::http::set_stall_limit(1s);
    zari::dict::artifact::set_download_stall_limit_for_tests(1s);
  }
  ShortStallLimits(const ShortStallLimits&) = delete;
  ShortStallLimits& operator=(const ShortStallLimits&) = delete;
  ~ShortStallLimits() {
    darurored::http::set_stall_limit(darurored::http::kDefaultStallLimit);
    zari::dict::artifact::set_download_stall_limit_for_tests(
        zari::dict::artifact::kDownloadStallLimit);
  }
};

class HeadlessPass : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = devserver::Server::start(devserver::Options{});
    ASSERT_TRUE(started.ok()) << started.error().chain();
    server_ = std::move(started).value();
    darurored::testing::set_api_url(server_->api_url());
    auto pool = zari::db::init((dir_.path() / "user.db").string(),
                               (dir_.path() / "dictionary.db").string(), 1);
    ASSERT_TRUE(pool.ok()) << pool.error().chain();
    pool_ = *pool;
    auto user = server_->store().create_user("silent@example.com", "reader");
    ASSERT_TRUE(user.ok());
    user_id_ = *user;
    auto token = server_->store().create_session(user_id_);
    ASSERT_TRUE(token.ok());
    auto account =
        zari::account::create_account(pool_, {user_id_, "silent@example.com", "reader", *token});
    ASSERT_TRUE(account.ok()) << account.error().chain();
  }
  void TearDown() override {
    darurored::testing::set_api_url(std::nullopt);
    pool_.reset();
  }

  // A card of the signed-in user waiting to be pushed; deleted here when `deleted`.
  void put_card(bool deleted) {
    zari::models::card::Card card = zari::models::card::Card::make_default();
    card.user_id = user_id_;
    if (deleted) card.deleted_at = card.updated_at;
    auto connection = pool_->get();
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(zari::queries::cards::insert_card(**connection, card).ok());
  }
  void put_review() {
    auto connection = pool_->get();
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE((*connection)
                    ->run("INSERT INTO reviews (id, card_id, rating, reviewed_at, user_id) VALUES "
                          "(?, ?, 3, '2026-03-01 10:00:00+00:00', ?)",
                          common::new_uuid_text(), common::new_uuid_text(), user_id_)
                    .ok());
  }

  std::size_t to_push() const {
    return zari::flash::push_worker::list_cards_to_push(pool_)->size() +
           zari::flash::review_push_worker::list_reviews_to_push(pool_)->size();
  }

  // The requests the backend received, as "METHOD /path" with any id of a card path left out.
  std::vector<std::string> requests() const {
    std::vector<std::string> seen;
    for (const auto& request : server_->requests()) {
      std::string path = request.path;
      if (path.rfind("/api/cards/", 0) == 0 && path != "/api/cards/modifications") {
        path = "/api/cards/ID";
      }
      seen.push_back(request.method + " " + path);
    }
    return seen;
  }

  nemlo_test::TempDir dir_;
  std::unique_ptr<devserver::Server> server_;
  zari::db::DbPool pool_;
  std::string user_id_;
};

TEST_F(HeadlessPass, ASilentBackendEndsEachAreaAtItsFirstRequestAndLosesNothing) {
  put_card(true);
  for (int i = 0; i < 3; ++i) put_card(false);
  for (int i = 0; i < 2; ++i) put_review();
  {
    ShortStallLimits limits;
    // Answers come long after the client gave up (a second without a byte; a few more for a
    // request that sent a body, whose speed the client averages over some seconds).
    devserver::Fault silent = devserver::Fault::of(devserver::FaultKind::kDelay, 6s);
    silent.times = -1;
    server_->faults().add("*", "/api/*", silent);
    nemlo_lib::modes::sync::run_pass(pool_, nemlo_lib::modes::sync::drop_progress);
  }
  // One request for the cards (the first push), the settings, each spool flush and the
  // dictionaries: no more requests than areas and flushes, however much is pending.
  EXPECT_EQ(requests(),
            (std::vector<std::string>{"DELETE /api/cards/ID", "GET /api/settings", "POST /api/e",
                                      "GET /api/dictionary/artifact", "POST /api/e"}));
  EXPECT_EQ(to_push(), 6u);

  server_->faults().clear();
  server_->clear_requests();
  nemlo_lib::modes::sync::run_pass(pool_, nemlo_lib::modes::sync::drop_progress);
  EXPECT_EQ(to_push(), 0u);
}

}  // namespace

// The card sync pass: its events by outcome, the cursors it stores, the areas it reports, and a
// table of faults (500, 503, a dropped connection, a truncated body, a stall) on each endpoint it
// calls, after which nothing is lost and a clean pass converges.
#include <gmock/gmock.h>

#include <set>

#include "darurored/http/client.h"
#include "sync_test_support.h"
#include "zari/flash/push_worker.h"
#include "zari/srs/parameters.h"
#include "zari/sync/flashcards.h"

namespace zari::testing {
namespace {

using Events = std::vector<std::string>;
using std::chrono::seconds;

class PassTest : public SyncTest {
 protected:
  // Runs a pass and gives its events' debug texts.
  static Events run_pass(const TestDb& db) {
    Events events;
    sync::sync_flashcards(
        db.pool(), [&](sync::SyncProgress event) { events.push_back(to_debug_string(event)); });
    return events;
  }
  // The areas of the failure reports, with their transient flag: those the pass's flush uploaded
  // for this test's user, then those still spooled.
  std::vector<std::pair<std::string, bool>> reported(const TestDb& db) const {
    std::vector<std::pair<std::string, bool>> out;
    auto uploaded = server_->store().events();
    EXPECT_TRUE(uploaded.ok());
    for (const devserver::Json& event : *uploaded) {
      if (event["name"] == "sync.fail" && event["user_id"] == user_id_) {
        out.emplace_back(event["props"]["subsystem"], event["props"]["transient"]);
      }
    }
    auto connection = db.pool()->get();
    EXPECT_TRUE(connection.ok());
    auto props =
        (*connection)
            ->query_all("SELECT props FROM event_spool WHERE name = 'sync.fail' ORDER BY id",
                        [](const sqlite::Row& row) { return devserver::Json::parse(row.text(0)); });
    EXPECT_TRUE(props.ok());
    for (const auto& p : *props) out.emplace_back(p["subsystem"], p["transient"]);
    return out;
  }
  account::Account stored_account(const TestDb& db) const {
    return *account::get_account(db.pool()).value();
  }
};

TEST_F(PassTest, EmitsItsEventsByOutcomeAndReportsEachArea) {
  struct Case {
    std::string name;
    std::string method;
    std::string path;  // empty: no fault
    bool signed_in;
    Events events;
    std::vector<std::pair<std::string, bool>> reports;
  };
  const Events all = {"CardsStarted", "CardsPulled", "CardsCompleted"};
  const Events short_pass = {"CardsStarted", "CardsCompleted"};
  for (const Case& c : {
           Case{"clean", "", "", true, all, {}},
           Case{"signed out", "", "", false, short_pass, {}},
           Case{"card pull 503",
                "GET",
                "/api/cards/modifications",
                true,
                short_pass,
                {{"cards", true}}},
           Case{"review pull 500",
                "GET",
                "/api/reviews/modifications",
                true,
                all,
                {{"cards", false}}},
           Case{"parameters 500", "GET", "/api/reviews/parameters", true, all, {{"cards", false}}},
           Case{"settings 500", "GET", "/api/settings", true, all, {{"settings", false}}},
       }) {
    SCOPED_TRACE(c.name);
    TestDb db;
    new_user();
    if (c.signed_in) sign_in(db);
    server_->faults().clear();
    server_->clear_requests();
    if (!c.path.empty()) {
      server_->faults().add(
          c.method, c.path,
          devserver::Fault::answer(c.name.find("503") != std::string::npos ? 503 : 500));
    }
    EXPECT_EQ(run_pass(db), c.events);
    EXPECT_EQ(reported(db), c.reports);
    if (!c.signed_in) {
      EXPECT_TRUE(server_->requests().empty());
    }
    if (c.name == "card pull 503") {
      EXPECT_TRUE(requests_on("POST", "/api/reviews").empty());
      EXPECT_TRUE(requests_on("GET", "/api/reviews/modifications").empty());
    }
  }
}

TEST_F(PassTest, StoresEachCursorOnlyWhenItsPullReturnedOne) {
  TestDb db;
  sign_in(db);
  run_pass(db);
  EXPECT_EQ(stored_account(db).synced_at, std::nullopt);
  EXPECT_EQ(stored_account(db).reviews_synced_at, std::nullopt);

  devserver::Json card = put_server_card(common::new_uuid_text(), common::clock::now());
  ASSERT_TRUE(server_->store()
                  .insert_reviews(user_id_, {{{"id", common::new_uuid_text()},
                                              {"card_id", card["id"]},
                                              {"rating", 3},
                                              {"reviewed_at", "2026-03-01T10:00:00Z"}}})
                  .ok());
  run_pass(db);
  const account::Account after = stored_account(db);
  EXPECT_EQ(after.synced_at, *common::parse_rfc3339(card["server_updated_at"].get<std::string>()));
  EXPECT_TRUE(after.reviews_synced_at);
  // A pass that pulls nothing new keeps both.
  run_pass(db);
  EXPECT_EQ(stored_account(db).synced_at, after.synced_at);
  EXPECT_EQ(stored_account(db).reviews_synced_at, after.reviews_synced_at);
}

// The state both sides start a fault case with: here a changed card, a card deleted here and an
// unsynced review; at the backend a card and a review from another device and trained parameters.
struct FaultCase {
  models::card::Card changed;
  models::card::Card deleted;
  std::string review;
  std::string server_card;
  std::string server_review;
};

class PassFaultTest : public PassTest {
 protected:
  FaultCase prepare(const TestDb& db) {
    new_user();
    sign_in(db);
    FaultCase state;
    state.changed = put_local_card(db, user_id_, "changed here");
    state.deleted = put_local_card(db, user_id_);
    put_server_card(state.deleted.id, state.deleted.updated_at);
    db.exec(
        fmt::format("UPDATE cards SET deleted_at = updated_at WHERE id = '{}'", state.deleted.id));
    state.review = common::new_uuid_text();
    db.exec(
        fmt::format("INSERT INTO reviews (id, card_id, rating, reviewed_at, user_id) VALUES "
                    "('{}', '{}', 3, '2026-03-01 10:00:00+00:00', '{}')",
                    state.review, state.changed.id, user_id_));
    state.server_card = common::new_uuid_text();
    put_server_card(state.server_card, common::clock::now(), {{"notes", "from elsewhere"}});
    state.server_review = common::new_uuid_text();
    EXPECT_TRUE(server_->store()
                    .insert_reviews(user_id_, {{{"id", state.server_review},
                                                {"card_id", state.server_card},
                                                {"rating", 2},
                                                {"reviewed_at", "2026-03-01T10:00:00Z"}}})
                    .ok());
    EXPECT_TRUE(server_->store()
                    .set_fsrs_parameters(user_id_, {{"params", std::vector<double>(21, 0.5)},
                                                    {"review_count", 9},
                                                    {"trained_at", "2026-04-01T00:00:00Z"}})
                    .ok());
    return state;
  }

  // Nothing made here is gone: the change is pushed or still to push, the deletion done or still
  // pending, the review still stored.
  void expect_nothing_lost(const TestDb& db, const FaultCase& state) {
    auto changed = local_card(db, state.changed.id);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->notes, "changed here");
    if (auto deleted = local_card(db, state.deleted.id)) {
      EXPECT_TRUE(deleted->deleted_at);
    }
    EXPECT_EQ(db.count(fmt::format("SELECT count(*) FROM reviews WHERE id = '{}'", state.review)),
              1);
  }

  // Both sides hold everything, once.
  void expect_converged(const TestDb& db, const FaultCase& state) {
    EXPECT_TRUE(flash::push_worker::list_cards_to_push(db.pool())->empty());
    EXPECT_FALSE(local_card(db, state.deleted.id));
    auto pulled = local_card(db, state.server_card);
    ASSERT_TRUE(pulled);
    EXPECT_EQ(pulled->notes, "from elsewhere");
    EXPECT_EQ(db.count(fmt::format("SELECT count(*) FROM reviews WHERE synced_at IS NOT NULL AND "
                                   "id IN ('{}', '{}')",
                                   state.review, state.server_review)),
              2);
    EXPECT_TRUE(srs::parameters::stored_parameters(db.pool()));
    auto cards = server_->store().card_modifications(user_id_, std::nullopt, 0, 100);
    ASSERT_TRUE(cards.ok());
    for (const devserver::Json& card : cards->entries) {
      if (card["id"] == state.changed.id) {
        EXPECT_EQ(card["notes"], "changed here");
      }
      if (card["id"] == state.deleted.id) {
        EXPECT_TRUE(card.contains("deleted_at"));
      }
    }
    auto reviews = server_->store().review_modifications(user_id_, std::nullopt, 0, 100);
    ASSERT_TRUE(reviews.ok());
    EXPECT_EQ(reviews->entries.size(), 2u);
  }

  // Each endpoint in turn answers with `fault` to every request of one pass; the pass reports the
  // failing area (transient as expected), loses nothing, and a clean pass converges. A push that
  // was refused is only logged; a push in `unanswered` (its request got no answer) ends the card
  // area.
  void run_table(const devserver::Fault& fault, bool transient,
                 const std::set<std::string>& unanswered = {}) {
    struct Endpoint {
      std::string method;
      std::string path;
      std::optional<std::string> area;  // the area the pass reports
    };
    auto push = [&](const std::string& method) {
      return unanswered.count(method) ? std::optional<std::string>("cards") : std::nullopt;
    };
    for (const Endpoint& e : {
             Endpoint{"DELETE", "/api/cards/*", push("DELETE")},
             Endpoint{"PUT", "/api/cards/*", push("PUT")},
             Endpoint{"GET", "/api/cards/modifications", "cards"},
             Endpoint{"POST", "/api/reviews", push("POST")},
             Endpoint{"GET", "/api/reviews/modifications", "cards"},
             Endpoint{"GET", "/api/reviews/parameters", "cards"},
             Endpoint{"GET", "/api/settings", "settings"},
         }) {
      SCOPED_TRACE(e.method + " " + e.path);
      TestDb db;
      FaultCase state = prepare(db);
      server_->faults().clear();
      devserver::Fault every = fault;
      every.times = -1;
      server_->faults().add(e.method, e.path, every);
      EXPECT_EQ(run_pass(db).back(), "CardsCompleted");
      std::vector<std::pair<std::string, bool>> expected;
      if (e.area) expected.emplace_back(*e.area, transient);
      EXPECT_EQ(reported(db), expected);
      expect_nothing_lost(db, state);
      server_->faults().clear();
      run_pass(db);
      expect_converged(db, state);
    }
  }
};

TEST_F(PassFaultTest, Status500) {
  run_table(devserver::Fault::answer(500), false);
}
TEST_F(PassFaultTest, Status503) {
  run_table(devserver::Fault::answer(503), true);
}
TEST_F(PassFaultTest, DroppedConnection) {
  run_table(devserver::Fault::of(devserver::FaultKind::kDrop), true, {"DELETE", "PUT", "POST"});
}
TEST_F(PassFaultTest, TruncatedBody) {
  // The deletion and the review push read only the status, so a broken-off body passes them.
  run_table(devserver::Fault::of(devserver::FaultKind::kTruncated), true, {"PUT"});
}
TEST_F(PassFaultTest, Stall) {
  // The connection is given up once nothing moved for a second; the backend answers later, after
  // more than the few seconds over which the client averages the speed of a sent request body.
  darurored::http::set_stall_limit(seconds(1));
  run_table(devserver::Fault::of(devserver::FaultKind::kDelay, std::chrono::milliseconds(10000)),
            true, {"DELETE", "PUT", "POST"});
  darurored::http::set_stall_limit(darurored::http::kDefaultStallLimit);
}

}  // namespace
}  // namespace zari::testing

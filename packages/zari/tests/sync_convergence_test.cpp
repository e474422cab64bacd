// Two installations signed in as one user, each a process of its own with its own data directory,
// edit cards at random (create, notes, grade, delete) while their immediate pushes and their own
// sync passes run against one development backend. After a last pass on each, both local sets
// must equal the server's: the same live cards with the same fields, every review exactly once.
//
// The test starts its own executable twice as the two installations (ConvergencePeer.Run, which
// skips when not started so).
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <random>
#include <set>

#include "common/background.h"
#include "darurored/api/types/cards.h"
#include "nemlo_testing/child_roles.h"
#include "sync_test_support.h"
#include "zari/dict/storage.h"
#include "zari/flash/mod.h"
#include "zari/srs/mod.h"
#include "zari/sync/flashcards.h"

extern char** environ;

namespace zari::testing {
namespace {

constexpr int kOperations = 40;

sqlite::DbPool open_data_dir(const std::string& dir) {
  auto pool = db::init_device(dir, 4);
  EXPECT_TRUE(pool.ok()) << pool.error().chain();
  return pool.ok() ? *pool : nullptr;
}

// One sync pass, as the program runs it; its failures show in the comparison at the end.
void run_pass(const sqlite::DbPool& pool) {
  sync::sync_flashcards(pool, [](sync::SyncProgress) {});
}

NEMLO_CHILD_ROLE(ConvergencePeer) {
  const char* dir = std::getenv("NEMLO_PEER_DIR");
  ASSERT_NE(dir, nullptr) << "a peer needs NEMLO_PEER_DIR";
  darurored::testing::set_api_url(std::string(std::getenv("NEMLO_PEER_API")));
  sqlite::DbPool pool = open_data_dir(dir);
  ASSERT_TRUE(pool);
  ASSERT_TRUE(account::create_account(pool, {std::getenv("NEMLO_PEER_USER"), "p@example.com", "p",
                                             std::getenv("NEMLO_PEER_TOKEN")})
                  .ok());
  std::vector<std::string> entries;
  {
    auto connection = pool->get();
    ASSERT_TRUE(connection.ok());
    for (int i = 0; i < 3; ++i) {
      darurored::api::types::ModifiedDictionaryEntry entry;
      entry.headword = fmt::format("word{}", i);
      entry.id = common::Uuid::random_v4();
      ASSERT_TRUE(dict::create_entry_from_kesto_entry(**connection, entry).ok());
      entries.push_back(entry.id.to_string());
    }
  }
  std::mt19937 random(static_cast<unsigned>(std::atoi(std::getenv("NEMLO_PEER_SEED"))));
  // Each installation edits, grades and deletes only the cards it created, while the other's
  // passes and pushes run. A card edited on both sides at once cannot converge under the merge
  // rule (a field the server sends as null keeps its local value), so such conflicts are left out.
  std::vector<std::string> own;
  for (int step = 0; step < kOperations; ++step) {
    const std::string some = own.empty() ? "" : own[random() % own.size()];
    switch (own.empty() ? 0 : random() % 6) {
      case 0:
      case 1: {
        auto created =
            flash::create_card_from_entry(pool, entries[random() % entries.size()], "eng", {});
        ASSERT_TRUE(created.ok());
        own.push_back(created->id);
        break;
      }
      case 2:
        ASSERT_TRUE(flash::update_card(pool, {some, fmt::format("notes {} {}", dir, step)}).ok());
        break;
      case 3: {
        auto card = flash::get_card(pool, some);
        ASSERT_TRUE(card.ok());
        ASSERT_TRUE(srs::grade_card(pool, *card, random() % 2 == 0, {}).ok());
        break;
      }
      case 4:
        ASSERT_TRUE(flash::delete_card(pool, some).ok());
        own.erase(std::find(own.begin(), own.end(), some));
        break;
      default:
        run_pass(pool);
    }
  }
  ASSERT_TRUE(common::background::wait_idle(std::chrono::seconds(60)));
  run_pass(pool);
}

class SyncConvergence : public SyncTest {
 protected:
  pid_t start_peer(const std::string& dir, int seed) const {
    std::vector<std::string> env_texts = {
        "NEMLO_PEER_DIR=" + dir, "NEMLO_PEER_API=" + server_->api_url(),
        "NEMLO_PEER_USER=" + user_id_, "NEMLO_PEER_TOKEN=" + token_,
        fmt::format("NEMLO_PEER_SEED={}", seed)};
    std::vector<char*> env;
    for (std::string& text : env_texts) env.push_back(text.data());
    for (char** inherited = environ; *inherited != nullptr; ++inherited) env.push_back(*inherited);
    env.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = nemlo_testing::child_argument("ConvergencePeer");
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, env.data()), 0);
    return pid;
  }
};

// A card's fields as both sides write them: the request card of the local row, and the server's
// stored card without its own fields.
devserver::Json comparable(devserver::Json card) {
  for (const char* own : {"server_updated_at", "deleted_at", "entry"}) card.erase(own);
  if (card.contains("accepted_answers") && card["accepted_answers"].empty()) {
    card.erase("accepted_answers");
  }
  return card;
}

TEST_F(SyncConvergence, TwoInstallationsEndWithTheServersCardsAndReviews) {
  TempDir a("peer-a");
  TempDir b("peer-b");
  const pid_t first = start_peer(a.path().string(), 11);
  const pid_t second = start_peer(b.path().string(), 29);
  for (pid_t pid : {first, second}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a peer failed: " << status;
  }
  sqlite::DbPool pool_a = open_data_dir(a.path().string());
  sqlite::DbPool pool_b = open_data_dir(b.path().string());
  ASSERT_TRUE(pool_a && pool_b);
  // The last edits of one reach the other through one more pass on each.
  run_pass(pool_a);
  run_pass(pool_b);
  run_pass(pool_a);

  auto cards = server_->store().card_modifications(user_id_, std::nullopt, 0, 1 << 20);
  auto reviews = server_->store().review_modifications(user_id_, std::nullopt, 0, 1 << 20);
  ASSERT_TRUE(cards.ok() && reviews.ok());
  std::map<std::string, devserver::Json> server_cards;
  for (devserver::Json& card : cards->entries) {
    if (!card.contains("deleted_at")) server_cards[card["id"]] = comparable(card);
  }
  std::multiset<std::string> server_reviews;
  for (devserver::Json& review : reviews->entries) server_reviews.insert(review["id"]);
  EXPECT_GT(server_cards.size(), 3u);
  EXPECT_GT(server_reviews.size(), 3u);

  for (const sqlite::DbPool& pool : {pool_a, pool_b}) {
    auto connection = pool->get();
    ASSERT_TRUE(connection.ok());
    auto local = (*connection)->query_all("SELECT * FROM cards", queries::cards::read_card);
    ASSERT_TRUE(local.ok());
    std::map<std::string, devserver::Json> local_cards;
    for (const models::card::Card& card : *local) {
      EXPECT_EQ(card.deleted_at, std::nullopt) << card.id;
      EXPECT_TRUE(card.synced_at) << card.id;
      local_cards[card.id] = devserver::Json::parse(
          darurored::api::types::to_json_value(darurored::api::types::CardParamsCard::from(card))
              .dump());
    }
    EXPECT_EQ(local_cards, server_cards);
    auto ids = (*connection)
                   ->query_all("SELECT id FROM reviews WHERE synced_at IS NOT NULL",
                               [](const sqlite::Row& row) { return row.text(0); });
    ASSERT_TRUE(ids.ok());
    EXPECT_EQ(std::multiset<std::string>(ids->begin(), ids->end()), server_reviews);
    EXPECT_EQ(ids->size(), static_cast<std::size_t>(
                               (*connection)
                                   ->query_one("SELECT count(*) FROM reviews",
                                               [](const sqlite::Row& row) { return row.int64(0); })
                                   .value()));
  }
}

}  // namespace
}  // namespace zari::testing

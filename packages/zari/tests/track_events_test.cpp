// Usage events spooled with sorted compact properties and the batch context; never failing.
#include <gtest/gtest.h>

#include <thread>

#include "flash_test_db.h"
#include "zari/settings.h"
#include "zari/track.h"

namespace zari::track {
namespace {

using testing::TestDb;

std::vector<std::string> spooled(const TestDb& db) {
  auto connection = db.pool()->get();
  EXPECT_TRUE(connection.ok());
  auto rows = (*connection)
                  ->query_all("SELECT name || ' ' || props FROM event_spool ORDER BY id",
                              [](const sqlite::Row& row) { return row.text(0); });
  EXPECT_TRUE(rows.ok());
  return rows.ok() ? *rows : std::vector<std::string>{};
}

TEST(TrackEvents, SpoolsNameAndSortedCompactPropertiesInOrder) {
  TestDb db;
  // The keys are given out of alphabetical order on purpose. nlohmann::json keeps object keys
  // sorted, so the spooled text begins with card_id, then correct, then stability, and a null
  // property is kept, not dropped.
  track(db.pool(), "review.grade", {{"stability", nullptr}, {"correct", true}, {"card_id", "c-1"}});
  track(db.pool(), "empty", nlohmann::json::object());
  EXPECT_EQ(spooled(db),
            (std::vector<std::string>{
                R"(review.grade {"card_id":"c-1","correct":true,"stability":null})", "empty {}"}));
  EXPECT_EQ(db.count("SELECT count(*) FROM event_spool WHERE occurred_at IS NOT NULL"), 2);
  EXPECT_LT(db.count("SELECT min(id) FROM event_spool"),
            db.count("SELECT max(id) FROM event_spool"));
}

TEST(TrackEvents, NeverFailsItsCaller) {
  TestDb db(1);
  db.exec("DROP TABLE event_spool");
  track(db.pool(), "lost.event", {{"a", 1}});  // logged, not thrown, not returned

  // A failed insert must not bring the dropped table back.
  EXPECT_EQ(db.count("SELECT count(*) FROM sqlite_master WHERE name = 'event_spool'"), 0);

  // Another writer holds the database past the busy timeout: the insert fails, track returns.
  TestDb locked(2);
  {
    auto writer = locked.pool()->get();
    ASSERT_TRUE(writer.ok());
    // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
    // write and let the insert below through.
    ASSERT_TRUE((*writer)->execute("BEGIN IMMEDIATE").ok());
    track(locked.pool(), "lost.event", {{"a", 1}});
    ASSERT_TRUE((*writer)->execute("ROLLBACK").ok());
  }
  // Read after the rollback, so an insert that was only delayed would show up here.
  EXPECT_TRUE(spooled(locked).empty());
}

TEST(TrackEvents, ContextCarriesTheInstallIdAndTheSystem) {
  TestDb db;
  const nlohmann::ordered_json first = context(db.pool());
  ASSERT_TRUE(first["install_id"].is_string());
  EXPECT_EQ(first["install_id"], *settings::install_id(db.pool()));
  // An ordered_json dumps its keys in insertion order, so this comparison also fixes install_id
  // before os.
  EXPECT_EQ(first.dump(),
            R"({"install_id":")" + first["install_id"].get<std::string>() + R"(","os":"linux"})");
  // A second call must find the same id, not make a new one.
  EXPECT_EQ(context(db.pool()), first);

  // Without its table the id becomes an empty string; the key stays and nothing is thrown.
  db.exec("DROP TABLE settings");
  EXPECT_EQ(context(db.pool()).dump(), R"({"install_id":"","os":"linux"})");
}

}  // namespace
}  // namespace zari::track

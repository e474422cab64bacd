// The spool flush against the development backend: trim to the newest 5000, encrypted batches of
// 500 checked byte for byte after decryption, the item rules, the bearer header only when signed
// in, and a rejected batch kept with the rows after it.
#include <gtest/gtest.h>

#include "cipher_utils/cipher.h"
#include "common/base64.h"
#include "devserver/faults.h"
#include "sync_backend.h"
#include "sync_test_support.h"
#include "zari/queries/event_spool.h"
#include "zari/sync/spool.h"
#include "zari/track.h"

namespace zari::sync {
namespace {

using Json = nlohmann::ordered_json;

// Seeds event_spool directly with SQL, runs the flush, then checks three sides: the rows left in
// the table, the requests the development backend received, and the events it stored. Rows are
// read in id order, which is also the order they are sent in, so a test can predict which event
// opens each batch. Where a test needs the spooled rows for comparison, it must read them before
// flushing, because handled rows are deleted.
class SpoolFlush : public testing::SyncBackendTest {
 protected:
  // Spools `count` events "e-1".. with props {"i": n} and times a millisecond apart, in one go.
  void spool(int count) const {
    // The first row of the recursion is unconditional, so count must be at least 1; a count of 0
    // would still insert e-1. Dividing by 1000.0 rather than 1000 keeps the milliseconds, so e-1
    // is stamped 00:00:00.001 and e-1000 one full second after the base. The offset is appended by
    // hand because strftime writes none.
    db_.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
             std::to_string(count) +
             ") INSERT INTO event_spool (name, occurred_at, props) SELECT 'e-' || i, "
             "strftime('%Y-%m-%d %H:%M:%f', 1767225600 + i / 1000.0, 'unixepoch') || '+00:00', "
             "'{\"i\":' || i || '}' FROM n");
  }
  void spool_row(const std::string& name, const std::string& props) const {
    auto connection = db_.pool()->get();
    ASSERT_TRUE(connection.ok());
    // Props are bound as plain text and not checked, which lets a test spool arrays or broken
    // JSON.
    ASSERT_TRUE((*connection)
                    ->run("INSERT INTO event_spool (name, occurred_at, props) VALUES (?, ?, ?)",
                          name, common::Time(std::chrono::seconds(1'767'225'600)), props)
                    .ok());
  }
  std::vector<models::spooled_event::SpooledEvent> rows() const {
    auto connection = db_.pool()->get();
    // ASSERT macros need a function returning void, so the helpers that return a value use EXPECT
    // and carry on after a failure.
    EXPECT_TRUE(connection.ok());
    return *(*connection)
                ->query_all("SELECT id, name, occurred_at, props FROM event_spool ORDER BY id",
                            [](const sqlite::Row& row) {
                              return queries::event_spool::read_spooled_event(row);
                            });
  }
  // The batch text of each upload the backend received, decrypted here again.
  std::vector<std::string> uploaded_batches() const {
    std::vector<std::string> out;
    for (const auto& request : requests("POST", api("/e"))) {
      const auto body = nlohmann::json::parse(request.body);
      // The upload is an object with the single key d, holding the encrypted batch in base64.
      EXPECT_EQ(body.size(), 1u);
      auto sealed = common::base64::decode(body.at("d").get<std::string>());
      EXPECT_TRUE(sealed.ok());
      auto plain = cipher_utils::decrypt(*sealed);
      EXPECT_TRUE(plain.ok());
      out.emplace_back(common::as_text(*plain));
    }
    return out;
  }
  // The events the backend stored for this test's user.
  std::vector<nlohmann::json> stored_events() const {
    std::vector<nlohmann::json> out;
    auto all = server_->store().events();
    EXPECT_TRUE(all.ok());
    for (auto& event : *all) {
      // Events stored without this user's id are left out, so a flush made while signed out can't
      // be checked through this helper.
      if (event["user_id"] == user_id_) out.push_back(event);
    }
    return out;
  }
  // The batch text the backend must receive for these rows, built independently of the writer.
  std::string expected_batch(const std::vector<models::spooled_event::SpooledEvent>& batch) const {
    // The ordered JSON type keeps keys as inserted or parsed, so context and props keep their key
    // order and the dump can be compared as text. The name length rule is not applied here, so
    // pass only rows whose names are short enough to be sent.
    Json events = Json::array();
    for (const auto& row : batch) {
      Json event = {{"name", row.name}, {"occurred_at", common::format_rfc3339(row.occurred_at)}};
      // With exceptions turned off, invalid JSON gives a discarded value that is not an object, so
      // it loses its props just as an array does.
      Json props = Json::parse(row.props, nullptr, false);
      if (props.is_object()) event["props"] = props;
      events.push_back(event);
    }
    return Json{{"context", track::context(db_.pool())}, {"events", events}}.dump();
  }
};

TEST_F(SpoolFlush, AnEmptySpoolSendsNothingAndLogsNothing) {
  testing::LogCapture log;
  flush_spool(db_.pool());
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_TRUE(log.matching("zari::sync").empty()) << log.all();
}

TEST_F(SpoolFlush, AFullSpoolIsTrimmedToItsNewest5000AndSentInTenEncryptedBatches) {
  spool(5200);
  // Read before the flush, which empties the table. Of 5200 rows the oldest 200 are to be dropped,
  // so the newest part starts at e-201.
  const auto all = rows();
  const std::vector<models::spooled_event::SpooledEvent> newest(all.end() - 5000, all.end());
  sign_in();
  testing::LogCapture log;
  flush_spool(db_.pool());

  EXPECT_EQ(log.matching("info zari::sync flushed 5000 events").size(), 1u) << log.all();
  EXPECT_TRUE(rows().empty());
  const auto batches = uploaded_batches();
  // Must stop the test on a mismatch: an eleventh batch would make the loop below slice past the
  // end of the 5000 rows.
  ASSERT_EQ(batches.size(), 10u);
  for (std::size_t i = 0; i < batches.size(); ++i) {
    // Batch 0 is e-201 to e-700 and batch 9 is e-4701 to e-5200.
    const std::vector<models::spooled_event::SpooledEvent> part(newest.begin() + i * 500,
                                                                newest.begin() + (i + 1) * 500);
    EXPECT_EQ(batches[i], expected_batch(part)) << "batch " << i;
  }
  for (const auto& request : requests("POST", api("/e"))) {
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token_);
    EXPECT_EQ(request.header("x-nemlo-source"), "desktop");
  }
  const auto stored = stored_events();
  ASSERT_EQ(stored.size(), 5000u);
  EXPECT_EQ(stored.front()["name"], "e-201");
  EXPECT_EQ(stored.back()["name"], "e-5200");
  EXPECT_EQ(stored.back()["user_id"], user_id_);
}

TEST_F(SpoolFlush, ItemsFollowTheNameAndPropsRulesAndAGuestSendsNoBearer) {
  std::string long_name;
  for (int i = 0; i < 129; ++i) long_name += "a";
  std::string wide_name;
  // Together with the 129-letter name this pins the limit at 128 characters, not bytes: this name
  // is sent although it takes 256 bytes.
  for (int i = 0; i < 128; ++i) wide_name += "\xc3\xa9";  // 128 characters, 256 bytes
  spool_row("array.props", "[1,2]");
  spool_row(long_name, "{}");
  spool_row("not.json", "{oops");
  spool_row("empty.props", "{}");
  spool_row(wide_name, R"({"k":"v"})");
  testing::LogCapture log;
  flush_spool(db_.pool());

  EXPECT_EQ(log.matching("flushed 5 events").size(), 1u) << log.all();  // the skipped row counts
  // The row with the overlong name is deleted too, though it was never sent, so it can't hold up
  // later flushes.
  EXPECT_TRUE(rows().empty());
  const auto uploads = requests("POST", api("/e"));
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_FALSE(uploads[0].header("Authorization"));
  const auto batch = Json::parse(uploaded_batches().at(0));
  const auto& events = batch["events"];
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].dump(), R"({"name":"array.props","occurred_at":"2026-01-01T00:00:00Z"})");
  EXPECT_EQ(events[1].dump(), R"({"name":"not.json","occurred_at":"2026-01-01T00:00:00Z"})");
  // An empty object is still an object, so props is sent as {} and not left out.
  EXPECT_EQ(events[2].dump(),
            R"({"name":"empty.props","occurred_at":"2026-01-01T00:00:00Z","props":{}})");
  EXPECT_EQ(events[3]["name"], wide_name);
}

TEST_F(SpoolFlush, ARejectedBatchStaysWithTheRowsAfterIt) {
  spool(1200);
  sign_in();
  devserver::Fault fault = devserver::Fault::answer(503);
  fault.after = 1;  // the first batch goes through
  server_->faults().add("POST", api("/e"), fault);
  testing::LogCapture log;
  flush_spool(db_.pool());

  const auto left = rows();
  // The 1200 rows make batches of 500, 500 and 200. The first is accepted and deleted; the second
  // is refused, which leaves 1200 - 500 = 700 rows starting at e-501.
  ASSERT_EQ(left.size(), 700u);
  EXPECT_EQ(left.front().name, "e-501");
  const auto warnings = log.matching("warning zari::sync events flush: ");
  ASSERT_EQ(warnings.size(), 1u) << log.all();
  EXPECT_NE(warnings[0].find("503"), std::string::npos) << warnings[0];
  // The summary line is absent even though 500 events were delivered before the failure.
  EXPECT_TRUE(log.matching("flushed").empty());

  flush_spool(db_.pool());  // the next flush sends the rest
  EXPECT_TRUE(rows().empty());
  // Exactly 1200 shows that the accepted first batch was not sent again and that the refused one
  // was not lost.
  EXPECT_EQ(stored_events().size(), 1200u);
}

TEST_F(SpoolFlush, ANotFoundAnswerKeepsTheBatch) {
  // The upload reads only the status; 404 is not an acceptance.
  spool(3);
  sign_in();
  server_->faults().add("POST", api("/e"), devserver::Fault::answer(404));
  testing::LogCapture log;
  flush_spool(db_.pool());
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_EQ(log.matching("warning zari::sync events flush: ").size(), 1u) << log.all();
  EXPECT_TRUE(stored_events().empty());
}

TEST_F(SpoolFlush, RowsAboveTheFlushsSnapshotWaitForTheNextFlush) {
  spool(3);  // the third stands for an event spooled once the flush had read its highest id
  // The bound is an inclusive row id, and the ids in this new table run from 1 to 3, so e-1 and
  // e-2 are handled and e-3 is left.
  auto handled = track::flush_through(db_.pool(), 2);
  ASSERT_TRUE(handled.ok()) << handled.error().chain();
  EXPECT_EQ(*handled, 2);
  const auto left = rows();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "e-3");
  EXPECT_EQ(Json::parse(uploaded_batches().at(0))["events"].size(), 2u);
}

}  // namespace
}  // namespace zari::sync

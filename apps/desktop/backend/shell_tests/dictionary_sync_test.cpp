// The dictionary-sync driver's status: which progress values reach the interface as
// "dictionary_sync_status", and one run at a time.
#include "modes/gui/dictionary_sync.h"

#include <gtest/gtest.h>

#include <mutex>

#include "modes/gui/sync_events.h"

namespace nemlo_lib::modes::gui {
namespace {

using zari::sync::SyncProgress;
using zari::sync::SyncType;

// Event name and payload pairs, in the order the app emitted them. The observer appends under the
// mutex.
struct Recorder {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
};

// The observer keeps a reference to the recorder, so the recorder must outlive the app. The tests
// declare it first, which means it is destroyed last.
std::unique_ptr<shell::App> make_app(Recorder& recorder) {
  shell::AppOptions options;
  options.event_observer = [&recorder](std::string_view event, const std::string& payload) {
    std::lock_guard lock(recorder.mutex);
    // The name arrives as a view, so it is copied into a string that stays valid after the
    // callback returns.
    recorder.events.emplace_back(std::string(event), payload);
  };
  return std::make_unique<shell::App>(std::move(options), std::make_unique<common::Runtime>(1));
}

TEST(DictionarySyncDriverTest, OnlySnapshotProgressReachesTheInterface) {
  Recorder recorder;
  auto app = make_app(recorder);
  // apply and status are given only the app, so the state they work on is the one managed here,
  // which starts as not provisioned.
  app->manage(std::make_shared<dictionary_sync::DictionarySync>(
      zari::sync::status::DictionarySyncStatus::initial(false)));
  dictionary_sync::apply(*app, SyncProgress::DictStarted{"eng", SyncType::Checkpoint});
  dictionary_sync::apply(*app, SyncProgress::DictProgress{"eng", SyncType::Checkpoint, 5, 9});
  dictionary_sync::apply(*app, SyncProgress::CardsStarted{});
  // Checked before the first Snapshot value, so a stray event from the Checkpoint or card steps
  // cannot be mistaken for one of the three expected below.
  EXPECT_TRUE(recorder.events.empty());
  dictionary_sync::apply(*app, SyncProgress::DictProgress{"all", SyncType::Snapshot, 45, 120});
  dictionary_sync::apply(*app, SyncProgress::DictInstalling{"all"});
  dictionary_sync::apply(*app, SyncProgress::DictCompleted{"all", SyncType::Snapshot});
  ASSERT_EQ(recorder.events.size(), 3u);
  EXPECT_EQ(recorder.events[0].first, "dictionary_sync_status");
  // The 45 and 120 of DictProgress come out as downloaded_mb and total_mb. Comparing the whole
  // string also fixes the key order and the explicit nulls.
  EXPECT_EQ(recorder.events[0].second,
            R"({"provisioned":false,"phase":"downloading","downloaded_mb":45,"total_mb":120,)"
            R"("error":null,"error_kind":null})");
  EXPECT_NE(recorder.events[1].second.find(R"("phase":"installing")"), std::string::npos);
  // Completion sets provisioned, returns the phase to idle and clears the 45 and 120 to null.
  EXPECT_EQ(recorder.events[2].second,
            R"({"provisioned":true,"phase":"idle","downloaded_mb":null,"total_mb":null,)"
            R"("error":null,"error_kind":null})");
  EXPECT_TRUE(dictionary_sync::status(*app).provisioned);
}

TEST(DictionarySyncDriverTest, AStartWhileRunningStartsNothing) {
  Recorder recorder;
  auto app = make_app(recorder);
  auto driver = std::make_shared<dictionary_sync::DictionarySync>(
      zari::sync::status::DictionarySyncStatus::initial(false));
  driver->running = true;  // a run (or the wait for another process) is going
  // Failed acts as a marker that survives only if start leaves the status alone.
  driver->status_.phase = zari::sync::status::DictionarySyncPhase::Failed;
  app->manage(driver);
  app->manage(std::make_shared<ZariPool>());
  dictionary_sync::start(*app);
  EXPECT_TRUE(driver->running);
  // Not reset: the second start did not begin a run.
  EXPECT_EQ(dictionary_sync::status(*app).phase, zari::sync::status::DictionarySyncPhase::Failed);
  // finish clears the running flag without emitting a status event.
  dictionary_sync::finish(*app);
  EXPECT_FALSE(driver->running);
  EXPECT_TRUE(recorder.events.empty());
}

TEST(CardSyncEventsTest, CardProgressBecomesTwoEventsWithEmptyObjects) {
  Recorder recorder;
  auto app = make_app(recorder);
  sync_events::emit_cards_progress(*app, SyncProgress::CardsStarted{});
  sync_events::emit_cards_progress(*app, SyncProgress::CardsPulled{});
  // A dictionary step amid the card steps adds no event, and neither does CardsPulled, so four
  // inputs give two events.
  sync_events::emit_cards_progress(*app, SyncProgress::DictInstalling{"all"});
  sync_events::emit_cards_progress(*app, SyncProgress::CardsCompleted{});
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"cards_sync_started", "{}"}, {"cards_sync_completed", "{}"}};
  EXPECT_EQ(recorder.events, expected);
}

}  // namespace
}  // namespace nemlo_lib::modes::gui

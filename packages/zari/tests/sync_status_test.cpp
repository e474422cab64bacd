// Progress events and the dictionary-sync status: the fold of every event kind, the clamping of
// sizes, the JSON the interface reads and the debug text of the one-shot sync's log.
#include <gtest/gtest.h>

#include <limits>

#include "zari/sync/progress.h"
#include "zari/sync/status.h"

using zari::sync::FailureCause;
using zari::sync::SyncProgress;
using zari::sync::SyncType;
using zari::sync::status::DictionarySyncPhase;
using zari::sync::status::DictionarySyncStatus;
using zari::sync::status::fold_progress;
using zari::sync::status::to_json_text;

namespace {

// A status that every applied event visibly changes.
DictionarySyncStatus failed_with_sizes() {
  // Each value differs from what the events in the table write: 3 and 9 against 12 and 85, "old"
  // against "boom" or "cut", Refused against Other or Interrupted. If one of them matched, a
  // missing assignment in the fold would go unnoticed.
  DictionarySyncStatus status;
  status.phase = DictionarySyncPhase::Failed;
  status.downloaded_mb = 3;
  status.total_mb = 9;
  status.error = "old";
  status.error_cause = FailureCause::Refused;
  return status;
}

}  // namespace

TEST(DictionarySyncStatus, FoldsEachEventAsTheTableSays) {
  struct Case {
    const char* name;
    SyncProgress event;
    bool applied;
    DictionarySyncStatus after;
  };
  const DictionarySyncStatus before = failed_with_sizes();
  // Builds an expected status from a copy of `before`, so a row lists just the fields its event
  // alters. The other fields keep their old values and are compared too, which catches an event
  // that touches more than it should.
  auto with = [&](auto change) {
    DictionarySyncStatus status = before;
    change(status);
    return status;
  };
  // Card events and Checkpoint events answer false and leave the status as it was. The same
  // dictionary events sent with Snapshot are applied, so the sync type decides as well as the kind
  // of event.
  const Case cases[] = {
      {"cards started", SyncProgress::CardsStarted{}, false, before},
      {"cards pulled", SyncProgress::CardsPulled{}, false, before},
      {"cards completed", SyncProgress::CardsCompleted{}, false, before},
      {"checkpoint started", SyncProgress::DictStarted{"eng", SyncType::Checkpoint}, false, before},
      {"checkpoint progress", SyncProgress::DictProgress{"eng", SyncType::Checkpoint, 1, 2}, false,
       before},
      {"checkpoint completed", SyncProgress::DictCompleted{"eng", SyncType::Checkpoint}, false,
       before},
      {"checkpoint failed", SyncProgress::DictFailed{"eng", SyncType::Checkpoint, "x"}, false,
       before},
      {"snapshot started", SyncProgress::DictStarted{"all", SyncType::Snapshot}, true,
       with([](auto& s) {
         // A snapshot start wipes what the last run left: both sizes, the error and its cause,
         // which goes back to Other.
         s.phase = DictionarySyncPhase::Downloading;
         s.downloaded_mb.reset();
         s.total_mb.reset();
         s.error.reset();
         s.error_cause = FailureCause::Other;
       })},
      {"snapshot progress", SyncProgress::DictProgress{"all", SyncType::Snapshot, 12, 85}, true,
       with([](auto& s) {
         // Progress does not clear the error: a status that had failed with "old" moves to
         // Downloading and still carries "old".
         s.phase = DictionarySyncPhase::Downloading;
         s.downloaded_mb = 12;
         s.total_mb = 85;
       })},
      {"installing", SyncProgress::DictInstalling{"all"}, true,
       with([](auto& s) { s.phase = DictionarySyncPhase::Installing; })},
      {"deferred", SyncProgress::DictDeferred{"all"}, true,
       with([](auto& s) { s.phase = DictionarySyncPhase::Installing; })},
      {"snapshot completed keeps the old error",
       SyncProgress::DictCompleted{"all", SyncType::Snapshot}, true, with([](auto& s) {
         s.provisioned = true;
         s.phase = DictionarySyncPhase::Idle;
         s.downloaded_mb.reset();
         s.total_mb.reset();
       })},
      {"snapshot failed keeps the sizes",
       SyncProgress::DictFailed{"all", SyncType::Snapshot, "boom"}, true, with([](auto& s) {
         // The phase is not set here because `before` is already Failed. The move into Failed from
         // another phase is covered by the JSON test below, which fails a status that is
         // Installing.
         s.error = "boom";
         // An event sent without a cause counts as Other and overwrites the earlier Refused, so a
         // cause never outlives the error it came with.
         s.error_cause = FailureCause::Other;
       })},
      {"snapshot failed takes its cause",
       SyncProgress::DictFailed{"all", SyncType::Snapshot, "cut", FailureCause::Interrupted}, true,
       with([](auto& s) {
         s.error = "cut";
         s.error_cause = FailureCause::Interrupted;
       })},
  };
  for (const Case& c : cases) {
    // Every row starts from its own copy, so rows do not depend on their order.
    DictionarySyncStatus status = before;
    EXPECT_EQ(fold_progress(status, c.event), c.applied) << c.name;
    EXPECT_EQ(status, c.after) << c.name << ": " << to_json_text(status);
  }
}

TEST(DictionarySyncStatus, AnAppliedEventAnswersTrueEvenWhenNothingChanges) {
  DictionarySyncStatus status;
  EXPECT_TRUE(fold_progress(status, SyncProgress::DictInstalling{"all"}));
  // The phase is already Installing here, yet the answer is still true. The result says that the
  // event belongs to this status, not that a field changed; a caller that needs to know about a
  // change has to compare.
  EXPECT_TRUE(fold_progress(status, SyncProgress::DictInstalling{"all"}));
}

TEST(DictionarySyncStatus, SizesThatDoNotFit32BitsBecomeTheLargest32BitValue) {
  // Both limits are held in 64 bits so that kMax + 1 and kMin - 1 in the table do not overflow.
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  // Values too small also become the maximum: kMin stays as it is, but kMin - 1 gives 2147483647,
  // not kMin.
  const std::pair<std::int64_t, std::int32_t> cases[] = {
      {5'000'000'000, kMax}, {kMax, kMax},     {kMax + 1, kMax},       {-1, -1},
      {kMin, kMin},          {kMin - 1, kMax}, {-5'000'000'000, kMax},
  };
  for (const auto& [sent, shown] : cases) {
    DictionarySyncStatus status;
    // The same number goes in as count and as total, so one row checks both fields.
    fold_progress(status, SyncProgress::DictProgress{"all", SyncType::Snapshot, sent, sent});
    EXPECT_EQ(status.downloaded_mb, shown) << sent;
    EXPECT_EQ(status.total_mb, shown) << sent;
  }
}

TEST(DictionarySyncStatus, StartRunClearsPhaseAndErrorButKeepsSizesAndProvisioned) {
  DictionarySyncStatus status = failed_with_sizes();
  // Set to true first, since a new status has false and could not show that the value is kept.
  status.provisioned = true;
  // Unlike a snapshot start, this goes to Idle, not Downloading, and leaves the sizes 3 and 9 in
  // place.
  status.start_run();
  EXPECT_EQ(status.phase, DictionarySyncPhase::Idle);
  EXPECT_EQ(status.error, std::nullopt);
  EXPECT_EQ(status.error_cause, FailureCause::Other);
  EXPECT_EQ(status.downloaded_mb, 3);
  EXPECT_EQ(status.total_mb, 9);
  EXPECT_TRUE(status.provisioned);
}

TEST(DictionarySyncStatus, JsonHasEveryKeyInOrderWithNullForAbsentValues) {
  EXPECT_EQ(
      to_json_text(DictionarySyncStatus::initial(false)),
      R"({"provisioned":false,"phase":"idle","downloaded_mb":null,"total_mb":null,"error":null,)"
      R"("error_kind":null})");
  DictionarySyncStatus status;
  fold_progress(status, SyncProgress::DictProgress{"all", SyncType::Snapshot, 12, 85});
  EXPECT_EQ(
      to_json_text(status),
      R"({"provisioned":false,"phase":"downloading","downloaded_mb":12,"total_mb":85,"error":null,)"
      R"("error_kind":null})");
  fold_progress(status, SyncProgress::DictInstalling{"all"});
  // No cause is given, so error_kind stays null although error has a text. The quotes in the
  // message must come out escaped, and the sizes 12 and 85 survive both installing and failing.
  fold_progress(status, SyncProgress::DictFailed{"all", SyncType::Snapshot, "disk \"full\""});
  EXPECT_EQ(
      to_json_text(status),
      R"({"provisioned":false,"phase":"failed","downloaded_mb":12,"total_mb":85,"error":"disk \"full\"",)"
      R"("error_kind":null})");
  fold_progress(status, SyncProgress::DictFailed{"all", SyncType::Snapshot, "no route",
                                                 FailureCause::Offline});
  // The closing brace in the searched text also proves that error_kind is the last key.
  EXPECT_NE(to_json_text(status).find(R"("error":"no route","error_kind":"offline"})"),
            std::string::npos);
  status.provisioned = true;
  status.phase = DictionarySyncPhase::Installing;
  EXPECT_NE(to_json_text(status).find(R"("provisioned":true,"phase":"installing")"),
            std::string::npos);
}

TEST(SyncProgress, DebugTextNamesTheVariantAndQuotesItsTexts) {
  const std::pair<SyncProgress, const char*> cases[] = {
      {SyncProgress::CardsStarted{}, "CardsStarted"},
      {SyncProgress::CardsPulled{}, "CardsPulled"},
      {SyncProgress::CardsCompleted{}, "CardsCompleted"},
      {SyncProgress::DictStarted{"eng", SyncType::Checkpoint},
       R"(DictStarted { lang: "eng", sync_type: Checkpoint })"},
      {SyncProgress::DictProgress{"all", SyncType::Snapshot, 12, 85},
       R"(DictProgress { lang: "all", sync_type: Snapshot, count: 12, total_count: 85 })"},
      {SyncProgress::DictInstalling{"all"}, R"(DictInstalling { lang: "all" })"},
      {SyncProgress::DictCompleted{"jpn", SyncType::Snapshot},
       R"(DictCompleted { lang: "jpn", sync_type: Snapshot })"},
      {SyncProgress::DictDeferred{"all"}, R"(DictDeferred { lang: "all" })"},
      {SyncProgress::DictFailed{"all", SyncType::Snapshot, "say \"no\"\\\n\t\x01"},
       R"(DictFailed { lang: "all", sync_type: Snapshot, error: "say \"no\"\\\n\t\u{1}" })"},
      {SyncProgress::DictProgress{"all", SyncType::Checkpoint, -3, 0},
       R"(DictProgress { lang: "all", sync_type: Checkpoint, count: -3, total_count: 0 })"},
  };
  for (const auto& [event, text] : cases) {
    EXPECT_EQ(zari::sync::to_debug_string(event), text);
    // Formatting the event through fmt must give the same text as to_debug_string, so log lines
    // and direct calls agree.
    EXPECT_EQ(fmt::format("sync progress: {}", event), std::string("sync progress: ") + text);
  }
}

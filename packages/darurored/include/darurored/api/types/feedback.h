// The API records of feedback on a dictionary entry: the report the user files
// (CreateFeedbackReportParamsFeedbackReport) and the server's answer (FeedbackReport).
//
// Plain values; decoding and encoding are pure functions, safe on any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/time.h"
#include "common/uuid.h"
#include "darurored/api/types/account.h"
#include "darurored/api/types/decode.h"
#include "darurored/api/types/dictionary.h"

namespace darurored::api::types {

enum class CreateFeedbackReportParamsFeedbackReportIssue {
  Definition,
  Pronunciation,
  Pos,
  Example,
  Spelling,
  Audio,
  Understanding,
  Other
};
enum class FeedbackReportIssue {
  Definition,
  Pronunciation,
  Pos,
  Example,
  Spelling,
  Audio,
  Understanding,
  Other
};

struct CreateFeedbackReportParamsFeedbackReport {
  common::Uuid entry_id;
  CreateFeedbackReportParamsFeedbackReportIssue issue =
      CreateFeedbackReportParamsFeedbackReportIssue::Other;
  std::optional<std::string> notes;

  // CreateFeedbackReportParamsFeedbackReport { entry_id: ..., issue: Spelling, notes: None }
  std::string debug_string() const;
};

struct FeedbackReport {
  DictionaryEntry entry;
  std::string id;  // any text, not necessarily a UUID
  FeedbackReportIssue issue = FeedbackReportIssue::Other;
  std::optional<std::string> notes;
  std::optional<common::Time> resolved_at;
  User user;
};

// "definition", "pronunciation", "pos", "example", "spelling", "audio", "understanding", "other".
std::string_view value_text(CreateFeedbackReportParamsFeedbackReportIssue value);
std::string_view value_text(FeedbackReportIssue value);

// Reads the interface's "feedbackReport" argument (JSON text of an object): entry_id and issue
// required, notes optional (null is absent), other keys skipped.
common::Result<CreateFeedbackReportParamsFeedbackReport> read_feedback_report_argument(
    std::string_view json);

template <>
common::Result<FeedbackReport> decode<FeedbackReport>(std::string_view json);

// The report as a JSON object, keys in alphabetical order, notes left out when absent.
nlohmann::json to_json_value(const CreateFeedbackReportParamsFeedbackReport& report);

}  // namespace darurored::api::types

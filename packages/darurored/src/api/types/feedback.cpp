// Feedback reports: reading the interface argument and the server's answer, writing the report,
// and the report's debug text.
#include "darurored/api/types/feedback.h"

#include <fmt/format.h>

#include "api/types/account_names.h"
#include "api/types/entry_field.h"
#include "common/debug_text.h"
#include "json/read.h"
#include "json/write.h"

namespace darurored::json {
// Maps feedback reports between JSON and their records in both directions. The name tables serve
// json::enum_text, and read_object fills a record from its listed members. An outgoing report can
// be read from argument text, printed for debugging and turned into a JSON object, which
// create_feedback_report then wraps and posts; the answer is read as a FeedbackReport.
template <>
struct EnumNames<api::types::CreateFeedbackReportParamsFeedbackReportIssue> {
  static constexpr std::array<std::string_view, 8> values{"definition",    "pronunciation", "pos",
                                                          "example",       "spelling",      "audio",
                                                          "understanding", "other"};
};
// Inherits the table, so the issue of a sent report and that of a returned one keep the same
// spellings and order.
template <>
struct EnumNames<api::types::FeedbackReportIssue>
    : EnumNames<api::types::CreateFeedbackReportParamsFeedbackReportIssue> {};
}  // namespace darurored::json

namespace darurored::api::types {
namespace {

// Indexed by the enumerator's numeric value in debug_string, so the order must follow the enum and
// each value needs a name here. Index 2 gives "Pos", where the wire table has "pos".
constexpr std::array<std::string_view, 8> kIssueNames{
    "Definition", "Pronunciation", "Pos", "Example", "Spelling", "Audio", "Understanding", "Other"};

}  // namespace

using json::field;

std::string_view value_text(CreateFeedbackReportParamsFeedbackReportIssue value) {
  return json::enum_text(value);
}
std::string_view value_text(FeedbackReportIssue value) {
  return json::enum_text(value);
}

std::string CreateFeedbackReportParamsFeedbackReport::debug_string() const {
  // Absent notes print as None and present ones as Some(...) around the quoted text, so empty
  // notes still differ from missing ones.
  std::string notes_text = notes ? fmt::format("Some({})", common::debug_quoted(*notes)) : "None";
  return fmt::format(
      "CreateFeedbackReportParamsFeedbackReport {{ entry_id: {}, issue: {}, notes: {} }}",
      entry_id.to_string(), kIssueNames[static_cast<std::size_t>(issue)], notes_text);
}

common::Status read_into(json::Reader& r, CreateFeedbackReportParamsFeedbackReport& v) {
  return json::read_object(
      r, "struct CreateFeedbackReportParamsFeedbackReport",
      {field("entry_id", v.entry_id), field("issue", v.issue), field("notes", v.notes)});
}

// The entry member is handled by the overload from entry_field.h, so an entry that cannot be read
// fails the whole report.
common::Status read_into(json::Reader& r, FeedbackReport& v) {
  return json::read_object(
      r, "struct FeedbackReport",
      {field("entry", v.entry), field("id", v.id), field("issue", v.issue), field("notes", v.notes),
       field("resolved_at", v.resolved_at), field("user", v.user)});
}

common::Result<CreateFeedbackReportParamsFeedbackReport> read_feedback_report_argument(
    std::string_view text) {
  return json::read_whole<CreateFeedbackReportParamsFeedbackReport>(text);
}

template <>
common::Result<FeedbackReport> decode<FeedbackReport>(std::string_view text) {
  return json::read_whole<FeedbackReport>(text);
}

// Returns the bare object; the "feedback_report" key around it is added by the endpoint call.
nlohmann::json to_json_value(const CreateFeedbackReportParamsFeedbackReport& report) {
  nlohmann::json o = nlohmann::json::object();
  json::put(o, "entry_id", report.entry_id);
  json::put(o, "issue", report.issue);
  json::put(o, "notes", report.notes);
  return o;
}

}  // namespace darurored::api::types

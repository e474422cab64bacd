// The application commands: update preparation, feedback reports, the installation report, the
// card sync, the interface's own log lines, web-site pages, the browser sign-in and the developer
// tools hook.
//
// `open_browser` opens only pages of the web site: the path must be empty or start with a single
// "/", and the joined URL must keep the site's scheme, host and port. `log` caps the interface's
// message at 64 KiB, so that one call cannot flood the shared log file.
#include <fmt/format.h>

#include <map>

#include "commands/bodies.h"
#include "commands/debug_forms.h"
#include "common/log.h"
#include "darurored/api/types/feedback.h"
#include "darurored/endpoints.h"
#include "darurored/http/url.h"
#include "logger.h"
#include "zari/account.h"
#include "zari/install.h"

namespace nemlo_lib::commands::bodies {
namespace {

namespace types = darurored::api::types;

constexpr std::size_t kMaxLogMessage = 64 * 1024;

std::string_view issue_debug(types::CreateFeedbackReportParamsFeedbackReportIssue issue) {
  using Issue = types::CreateFeedbackReportParamsFeedbackReportIssue;
  switch (issue) {
    case Issue::Definition:
      return "Definition";
    case Issue::Pronunciation:
      return "Pronunciation";
    case Issue::Pos:
      return "Pos";
    case Issue::Example:
      return "Example";
    case Issue::Spelling:
      return "Spelling";
    case Issue::Audio:
      return "Audio";
    case Issue::Understanding:
      return "Understanding";
    case Issue::Other:
      return "Other";
  }
  return "Other";
}

// The report's multi-line diagnostic form: the record's name and one field per line.
std::string report_debug(const types::CreateFeedbackReportParamsFeedbackReport& report) {
  std::string notes = "None";
  if (report.notes)
    notes = fmt::format("Some(\n        {},\n    )", debug_forms::quote_text(*report.notes));
  return fmt::format(
      "CreateFeedbackReportParamsFeedbackReport {{\n    entry_id: {},\n    issue: {},\n    notes: "
      "{},\n}}",
      report.entry_id.to_string(), issue_debug(report.issue), notes);
}

common::Result<types::CreateFeedbackReportParamsFeedbackReport> read_report(const Json& value) {
  if (!value.is_object()) {
    return common::Error(
        fmt::format("invalid type: {}, expected struct "
                    "CreateFeedbackReportParamsFeedbackReport",
                    describe_json(value)));
  }
  return types::read_feedback_report_argument(value.dump());
}

enum class LogLevel { Info, Error };

common::Result<LogLevel> read_level(const Json& value) {
  if (!value.is_string()) {
    return common::Error(
        fmt::format("invalid type: {}, expected enum LogLevel", describe_json(value)));
  }
  const auto& text = value.get_ref<const std::string&>();
  if (text == "info") return LogLevel::Info;
  if (text == "error") return LogLevel::Error;
  return common::Error(fmt::format("unknown variant `{}`, expected `info` or `error`", text));
}

// A copy whose objects keep their keys in ascending byte order, for the pretty form.
nlohmann::json sorted(const Json& value) {
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, member] : value.items()) out[key] = sorted(member);
    return out;
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const Json& item : value) out.push_back(sorted(item));
    return out;
  }
  return nlohmann::json::parse(value.dump());
}

// Cuts a message longer than the cap at a UTF-8 boundary and says how much was left out.
std::string capped(std::string message) {
  if (message.size() <= kMaxLogMessage) return message;
  std::size_t cut = kMaxLogMessage;
  while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xc0) == 0x80) --cut;
  const std::size_t left_out = message.size() - cut;
  message.resize(cut);
  message += fmt::format("... [{} more bytes cut]", left_out);
  return message;
}

// The URL of a web-site page, or the reason it is not one.
common::Result<std::string> site_url(const std::string& base, const std::string& path) {
  if (!path.empty() &&
      (path[0] != '/' || (path.size() > 1 && (path[1] == '/' || path[1] == '\\')))) {
    return common::Error(fmt::format("not a web-site path: {}", debug_forms::quote_text(path)));
  }
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '\\') {
      return common::Error(fmt::format("not a web-site path: {}", debug_forms::quote_text(path)));
    }
  }
  const std::string url = base + path;
  NEMLO_TRY_ASSIGN(auto site, darurored::http::parse_url(base));
  auto joined = darurored::http::parse_url(url);
  if (!joined.ok() || joined->scheme != site.scheme || joined->host != site.host ||
      joined->port != site.port) {
    return common::Error(fmt::format("not a web-site path: {}", debug_forms::quote_text(path)));
  }
  return url;
}

}  // namespace

void prepare_update(Call& call) {
  call.log_request();
  call.context().services.prepare_update();
  call.log_response("ok");
  call.reply(nullptr);
}

void create_feedback_report(Call& call) {
  auto report = call.decoded_with<types::CreateFeedbackReportParamsFeedbackReport>("feedbackReport",
                                                                                   read_report);
  if (!call.decoded()) return call.reject_arguments();
  call.log_request(report_debug(*report));

  auto account = zari::account::get_account(call.pool());
  if (!account.ok()) return call.fail(account.error());
  if (!*account) return call.fail(common::Error("unauthenticated"));
  auto sent = darurored::create_feedback_report((*account)->token, *report);
  if (!sent.ok()) return call.fail(sent.error());
  call.log_response("ok");
  call.reply(nullptr);
}

void create_or_update_install(Call& call) {
  call.log_request();
  auto registered = zari::install::register_install(call.pool(), call.context().version);
  if (!registered.ok()) return call.fail(registered.error());
  call.log_response("ok");
  call.reply(nullptr);
}

void open_browser(Call& call) {
  auto path = call.text("path");
  if (!call.decoded()) return call.reject_arguments();
  auto url = site_url(call.context().web_base_url, *path);
  if (!url.ok()) return call.reject(url.error());
  auto opened = call.context().services.open_url(*url);
  if (!opened.ok()) return call.reject(opened.error());
  call.reply(nullptr);
}

void start_browser_login(Call& call) {
  call.log_request();
  auto started = call.context().services.start_browser_login();
  if (!started.ok()) return call.reject(started.error());
  call.log_response("ok");
  call.reply(nullptr);
}

void sync_flashcards(Call& call) {
  call.log_request();
  call.context().services.start_card_sync();
  call.reply(nullptr);
}

void open_devtools(Call& call) {
  call.reply(nullptr);
}

void log(Call& call) {
  auto level = call.decoded_with<LogLevel>("level", read_level);
  auto data = call.any("data");
  if (!call.decoded()) return call.reject_arguments();

  std::string text;
  try {
    text = sorted(*data).dump(2);
  } catch (const nlohmann::json::exception&) {
    common::log::warn(kLogTarget, "unable to parse log data");
    return call.reply(nullptr);
  }
  // The line breaks of the pretty form belong to the message: written as they are.
  nemlo_lib::logger::log_verbatim(
      *level == LogLevel::Error ? spdlog::level::err : spdlog::level::info, kLogTarget,
      "js.log: " + capped(std::move(text)));
  call.reply(nullptr);
}

}  // namespace nemlo_lib::commands::bodies

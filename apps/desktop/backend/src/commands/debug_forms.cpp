// Diagnostic forms of argument values for the command log lines.
#include "commands/debug_forms.h"

#include <fmt/format.h>

#include "common/debug_text.h"

namespace nemlo_lib::commands::debug_forms {

std::string quote_text(std::string_view text) {
  return common::debug_quoted(text);
}

// A present but empty text gives Some(""), so a log line tells it apart from an absent one, which
// gives None without quotes.
std::string optional_text(const std::optional<std::string>& text) {
  return text ? fmt::format("Some({})", quote_text(*text)) : std::string("None");
}

std::string_view setting_kind(zari::models::user_setting::SettingKind kind) {
  using zari::models::user_setting::SettingKind;
  switch (kind) {
    case SettingKind::AnswerMode:
      return "AnswerMode";
    case SettingKind::SessionBudget:
      return "SessionBudget";
    case SettingKind::Voices:
      return "Voices";
    case SettingKind::ReviewReminder:
      return "ReviewReminder";
  }
  // Reached only by a value outside the four enumerators. The switch has no default label, so a
  // compiler can warn about an unhandled kind.
  return "AnswerMode";
}

}  // namespace nemlo_lib::commands::debug_forms

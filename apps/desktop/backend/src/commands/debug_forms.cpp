// Diagnostic forms of argument values for the command log lines.
#include "commands/debug_forms.h"

#include <fmt/format.h>

namespace nemlo_lib::commands::debug_forms {

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", byte);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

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
  return "AnswerMode";
}

}  // namespace nemlo_lib::commands::debug_forms

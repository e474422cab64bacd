// The diagnostic forms that the command log lines show of argument values: Some("x"), None and
// the setting kinds' names (AnswerMode and the like). Texts are quoted with the usual escapes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zari/models/user_setting.h"

namespace nemlo_lib::commands::debug_forms {

// The text in double quotes, with \" \\ \n \r \t \0 and \u{..} for other control characters.
std::string quote_text(std::string_view text);
// Some("text") or None.
std::string optional_text(const std::optional<std::string>& text);
// AnswerMode, SessionBudget, Voices or ReviewReminder.
std::string_view setting_kind(zari::models::user_setting::SettingKind kind);

}  // namespace nemlo_lib::commands::debug_forms

// The API records of synced user settings: one setting (UserSetting), the answer of the settings
// endpoints (UserSettings) and the update body (UpdateUserSettingsParams).
//
// Plain values; decoding and encoding are pure functions, safe on any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/time.h"
#include "darurored/api/types/decode.h"

namespace darurored::api::types {

enum class UserSettingKind { AnswerMode, SessionBudget, Voices, ReviewReminder };

// One synced setting; `value` is any JSON value, null included.
struct UserSetting {
  UserSettingKind kind = UserSettingKind::AnswerMode;
  common::Time updated_at{};
  nlohmann::json value;
};

struct UserSettings {
  std::vector<UserSetting> settings;
};

struct UpdateUserSettingsParams {
  std::vector<UserSetting> settings;
};

// "answer_mode", "session_budget", "voices", "review_reminder".
std::string_view value_text(UserSettingKind value);

template <>
common::Result<UserSettings> decode<UserSettings>(std::string_view json);

// The compact JSON text of a settings update: {"settings":[...]} ([] when empty).
std::string to_json_text(const UpdateUserSettingsParams& params);

}  // namespace darurored::api::types

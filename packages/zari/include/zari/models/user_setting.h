// Synced user preferences: the row of `user_settings` (UserSetting), its kind, its value and the
// view sent to the interface (ZariSetting). Plain values; any thread may use them.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.h"
#include "common/time.h"

namespace zari::models::user_setting {

using Json = nlohmann::ordered_json;

// One row of `user_settings`, fields in column order; `value` is JSON text of a SettingValue.
struct UserSetting {
  std::string kind;
  std::string value;
  common::Time updated_at;
  bool pending = false;

  bool operator==(const UserSetting&) const = default;
};

enum class SettingKind { AnswerMode, SessionBudget, Voices, ReviewReminder };

// "answer_mode", "session_budget", "voices" or "review_reminder".
std::string_view to_text(SettingKind kind);
// Byte-for-byte match of the four texts; fails with "unknown setting kind {text}".
common::Result<SettingKind> setting_kind_from_text(std::string_view text);
// A JSON string naming a kind; fails with the JSON reader's unknown-variant message.
common::Result<SettingKind> setting_kind_from_json(const Json& value);

// Per language, per voice, whether that voice plays.
using VoiceMap = std::map<std::string, std::map<std::string, bool>>;

// A setting's value, written in JSON without a tag: null, a boolean, an unsigned 32-bit number, a
// string, or the voices map. Any variant is accepted for any kind.
using SettingValue = std::variant<std::monostate, bool, std::uint32_t, std::string, VoiceMap>;

// Tries null, boolean, number, text and voices in that order; fails with
// "data did not match any variant of untagged enum SettingValue".
common::Result<SettingValue> setting_value_from_json(const Json& value);
// Parses the whole text as one JSON value first (the JSON reader's error when it is not one).
common::Result<SettingValue> parse_setting_value(std::string_view text);
Json to_json(const SettingValue& value);
// The compact JSON text stored in `user_settings.value`.
std::string setting_value_to_text(const SettingValue& value);

// A user setting as the interface sees it; the pending mark is not part of it.
struct ZariSetting {
  SettingKind kind = SettingKind::AnswerMode;
  SettingValue value;
  common::Time updated_at;

  // Fails on an unknown kind or an unreadable value.
  static common::Result<ZariSetting> try_from(const UserSetting& row);
};

// {"kind", "value", "updated_at"} in that order, the time as RFC 3339 UTC text.
Json to_json(const ZariSetting& setting);

// Converts the rows in order; the first row that fails fails the whole list.
common::Result<std::vector<ZariSetting>> to_zari_settings(const std::vector<UserSetting>& rows);

}  // namespace zari::models::user_setting

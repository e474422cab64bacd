// Decoding of UserSettings, encoding of UpdateUserSettingsParams.
#include "darurored/api/types/settings.h"

#include "json/read.h"
#include "json/write.h"

namespace darurored::json {
// Reads the user's settings from JSON and writes the body of a settings update. Both directions
// use the same UserSetting record with the keys kind, updated_at and value, so a key renamed in
// the reader must be renamed in the writer as well. update_settings sends the text and asks for
// UserSettings back.
template <>
struct EnumNames<api::types::UserSettingKind> {
  static constexpr std::array<std::string_view, 4> values{"answer_mode", "session_budget", "voices",
                                                          "review_reminder"};
};
}  // namespace darurored::json

namespace darurored::api::types {

using json::field;

std::string_view value_text(UserSettingKind value) {
  return json::enum_text(value);
}

common::Status read_into(json::Reader& r, UserSetting& v) {
  return json::read_object(
      r, "struct UserSetting",
      {field("kind", v.kind), field("updated_at", v.updated_at), field("value", v.value)});
}

common::Status read_into(json::Reader& r, UserSettings& v) {
  return json::read_object(r, "struct UserSettings", {field("settings", v.settings)});
}

template <>
common::Result<UserSettings> decode<UserSettings>(std::string_view text) {
  return json::read_whole<UserSettings>(text);
}

std::string to_json_text(const UpdateUserSettingsParams& params) {
  // Created as an array so that an update without settings still sends {"settings":[]} and not
  // null.
  nlohmann::json settings = nlohmann::json::array();
  for (const UserSetting& setting : params.settings) {
    nlohmann::json o = nlohmann::json::object();
    json::put(o, "kind", setting.kind);
    json::put(o, "updated_at", setting.updated_at);
    json::put(o, "value", setting.value);
    // The object is moved into the array; each pass builds a new one.
    settings.push_back(std::move(o));
  }
  nlohmann::json body = nlohmann::json::object();
  body["settings"] = std::move(settings);
  return json::to_text(body);
}

}  // namespace darurored::api::types

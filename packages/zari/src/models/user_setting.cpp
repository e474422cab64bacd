// User-setting kinds and values: their texts, the untagged reading order of a value and the
// conversion of rows into interface views.
//
// Invariants: a value is tried against the variants in the fixed order null, boolean, number, text,
// voices, and the first that fits wins; a number fits only as a JSON integer from 0 to 2^32 - 1.
#include "zari/models/user_setting.h"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <optional>
#include <utility>

#include "common/json.h"

namespace zari::models::user_setting {
namespace {

// Read in both directions, by to_text and by kind_from_word. A new kind needs a row here and a
// larger array size, and its word also has to be added to the message in setting_kind_from_json,
// which lists the words by hand.
constexpr std::array<std::pair<SettingKind, std::string_view>, 4> kKindTexts{{
    {SettingKind::AnswerMode, "answer_mode"},
    {SettingKind::SessionBudget, "session_budget"},
    {SettingKind::Voices, "voices"},
    {SettingKind::ReviewReminder, "review_reminder"},
}};

constexpr const char* kNoVariant = "data did not match any variant of untagged enum SettingValue";

// The match is exact, including case; callers turn the empty result into their own error message.
std::optional<SettingKind> kind_from_word(std::string_view word) {
  for (const auto& [kind, text] : kKindTexts) {
    if (text == word) return kind;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> as_u32(const Json& value) {
  // The unsigned test comes first because is_number_integer is true for unsigned numbers too, and
  // reading a large one as int64 could turn it negative. 4294967295 fits and 4294967296 does not;
  // 5.0 is stored as a float and passes neither test.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number <= std::numeric_limits<std::uint32_t>::max()) {
      return static_cast<std::uint32_t>(number);
    }
  } else if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    // The lower bound is needed here, as a parsed -1 arrives in this signed branch and would
    // otherwise be cast to 4294967295.
    if (number >= 0 && number <= std::numeric_limits<std::uint32_t>::max()) {
      return static_cast<std::uint32_t>(number);
    }
  }
  return std::nullopt;
}

std::optional<VoiceMap> as_voices(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  VoiceMap voices;
  for (const auto& [language, inner] : value.items()) {
    if (!inner.is_object()) return std::nullopt;
    // Indexing creates the language's entry before its voices are read, so {"jpn":{}} keeps "jpn"
    // with an empty map. An empty outer object likewise fits, as an empty VoiceMap.
    auto& per_voice = voices[language];
    for (const auto& [voice, on] : inner.items()) {
      // One non-boolean flag refuses the whole value; the partly filled map is dropped.
      if (!on.is_boolean()) return std::nullopt;
      per_voice[voice] = on.get<bool>();
    }
  }
  return voices;
}

}  // namespace

std::string_view to_text(SettingKind kind) {
  for (const auto& [value, text] : kKindTexts) {
    if (value == kind) return text;
  }
  return "answer_mode";  // unreachable: every enumerator is listed
}

common::Result<SettingKind> setting_kind_from_text(std::string_view text) {
  if (auto kind = kind_from_word(text)) return *kind;
  return common::Error(fmt::format("unknown setting kind {}", text));
}

common::Result<SettingKind> setting_kind_from_json(const Json& value) {
  if (!value.is_string()) return common::Error("invalid type: expected a setting kind string");
  // get_ref borrows the string without copying and throws on another type, which is why the string
  // check comes first.
  const auto& word = value.get_ref<const std::string&>();
  if (auto kind = kind_from_word(word)) return *kind;
  return common::Error(fmt::format(
      "unknown variant `{}`, expected one of `answer_mode`, `session_budget`, `voices`, "
      "`review_reminder`",
      word));
}

common::Result<SettingValue> setting_value_from_json(const Json& value) {
  if (value.is_null()) return SettingValue{std::monostate{}};
  if (value.is_boolean()) return SettingValue{value.get<bool>()};
  // A number that does not fit falls through the remaining tests and ends in the error below: -1,
  // 1.5 and 4294967296 are refused, not rounded or clamped.
  if (auto number = as_u32(value)) return SettingValue{*number};
  if (value.is_string()) return SettingValue{value.get<std::string>()};
  if (auto voices = as_voices(value)) return SettingValue{std::move(*voices)};
  return common::Error(kNoVariant);
}

common::Result<SettingValue> parse_setting_value(std::string_view text) {
  // Runs on the raw text ahead of the parser, so a refusal here means no DOM is built.
  NEMLO_TRY(common::json::check_depth(text));
  Json parsed;
  try {
    // The text has to be JSON: true gives a boolean, "true" with its quotes gives a text, and a
    // bare word is a parse error, returned as an Error instead of an exception.
    parsed = Json::parse(text);
  } catch (const Json::parse_error& error) {
    return common::Error(error.what());
  }
  return setting_value_from_json(parsed);
}

Json to_json(const SettingValue& value) {
  struct Writer {
    Json operator()(std::monostate) const { return Json(nullptr); }
    Json operator()(bool on) const { return Json(on); }
    Json operator()(std::uint32_t number) const { return Json(number); }
    Json operator()(const std::string& text) const { return Json(text); }
    Json operator()(const VoiceMap& voices) const {
      // An empty VoiceMap has to be written as {}; a default Json would be null, which reads back
      // as the null variant.
      Json out = Json::object();
      for (const auto& [language, per_voice] : voices) {
        Json inner = Json::object();
        for (const auto& [voice, on] : per_voice) inner[voice] = on;
        out[language] = std::move(inner);
      }
      return out;
    }
  };
  return std::visit(Writer{}, value);
}

std::string setting_value_to_text(const SettingValue& value) {
  // The dump keeps the JSON quotes around a text, so parse_setting_value reads it back as a text
  // and not as a number or boolean.
  return to_json(value).dump();
}

common::Result<ZariSetting> ZariSetting::try_from(const UserSetting& row) {
  // The kind is checked before the value, so a row wrong in both reports its kind.
  NEMLO_TRY_ASSIGN(SettingKind kind, setting_kind_from_text(row.kind));
  NEMLO_TRY_ASSIGN(SettingValue value, parse_setting_value(row.value));
  return ZariSetting{kind, std::move(value), row.updated_at};
}

Json to_json(const ZariSetting& setting) {
  Json out = Json::object();
  out["kind"] = std::string(to_text(setting.kind));
  out["value"] = to_json(setting.value);
  out["updated_at"] = common::format_rfc3339(setting.updated_at);
  return out;
}

common::Result<std::vector<ZariSetting>> to_zari_settings(const std::vector<UserSetting>& rows) {
  std::vector<ZariSetting> settings;
  settings.reserve(rows.size());
  for (const UserSetting& row : rows) {
    // The first row that fails to convert ends the call with its error, and the settings gathered
    // so far are discarded. No rows give an empty list.
    NEMLO_TRY_ASSIGN(ZariSetting setting, ZariSetting::try_from(row));
    settings.push_back(std::move(setting));
  }
  return settings;
}

}  // namespace zari::models::user_setting

// User settings sync: local changes, the push of pending rows, the newest-wins merge and the
// adoption of the server's values at sign-in.
//
// Invariants: a pending mark is cleared only on a row whose kind and `updated_at` are still those
// that were pushed, so a change made meanwhile is pushed next time; a merge never deletes a row
// and never applies an entry its kind refuses; the merge and the clearing run row by row without
// a transaction, so an interrupted one keeps what it already wrote.
#include "zari/user_settings.h"

#include <fmt/format.h>

#include "common/background.h"
#include "common/clock.h"
#include "common/log.h"
#include "darurored/endpoints.h"
#include "zari/account.h"
#include "zari/queries/user_settings.h"

namespace zari::user_settings {
namespace {

constexpr std::string_view kTarget = "zari::user_settings";
namespace statements = queries::user_settings;
namespace api = darurored::api::types;
using models::user_setting::Json;
using models::user_setting::VoiceMap;

// JSON string syntax supplies the quotes and escapes, so a quote or line break inside the text
// cannot blur where it ends. Invalid UTF-8 is replaced, because this text is built for messages
// and must not throw.
std::string quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Renders the nested map on one line. One language "en" with voice "a" on and "b" off gives {"en":
// {"a": true, "b": false}}; an empty map gives {}.
std::string voices_debug(const VoiceMap& voices) {
  std::string out = "{";
  bool first_lang = true;
  for (const auto& [lang, names] : voices) {
    out += fmt::format("{}{}: {{", first_lang ? "" : ", ", quoted(lang));
    first_lang = false;
    bool first_name = true;
    for (const auto& [name, on] : names) {
      out += fmt::format("{}{}: {}", first_name ? "" : ", ", quoted(name), on);
      first_name = false;
    }
    out += "}";
  }
  return out + "}";
}

// The API kind of the same name.
api::UserSettingKind api_kind(SettingKind kind) {
  switch (kind) {
    case SettingKind::AnswerMode:
      return api::UserSettingKind::AnswerMode;
    case SettingKind::SessionBudget:
      return api::UserSettingKind::SessionBudget;
    case SettingKind::Voices:
      return api::UserSettingKind::Voices;
    case SettingKind::ReviewReminder:
      return api::UserSettingKind::ReviewReminder;
  }
  // Only a value outside the enum gets here. A new kind needs a case in this switch and in
  // local_kind, or it would travel as AnswerMode.
  return api::UserSettingKind::AnswerMode;
}

SettingKind local_kind(api::UserSettingKind kind) {
  switch (kind) {
    case api::UserSettingKind::AnswerMode:
      return SettingKind::AnswerMode;
    case api::UserSettingKind::SessionBudget:
      return SettingKind::SessionBudget;
    case api::UserSettingKind::Voices:
      return SettingKind::Voices;
    case api::UserSettingKind::ReviewReminder:
      return SettingKind::ReviewReminder;
  }
  return SettingKind::AnswerMode;
}

// Merges one server entry; false when it was skipped.
common::Status merge_entry(sqlite::Connection& connection, const api::UserSetting& entry,
                           bool force) {
  const SettingKind kind = local_kind(entry.kind);
  const std::string kind_name(models::user_setting::to_text(kind));
  auto value = models::user_setting::setting_value_from_json(Json::parse(entry.value.dump()));
  // Conversion is tested first because check_value reads the converted value. A refused entry is
  // logged and answered with ok, so the loop in merge goes on to the next entry and one bad value
  // does not hold back the rest.
  if (!value.ok() || !check_value(kind, *value).ok()) {
    common::log::warn(kTarget, "settings pull: {} has {} — skipped", kind_name,
                      entry.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return common::ok();
  }
  NEMLO_TRY_ASSIGN(std::optional<UserSetting> local, statements::by_kind(connection, kind_name));
  // The comparison is strict: on equal times the local row stays, with its pending mark. A local
  // row of 10:00 gives way to an entry of 10:01 but not to one of 10:00. With force the times are
  // not compared at all. A kind without a local row is inserted either way.
  if (local && !force && !(entry.updated_at > local->updated_at)) return common::ok();
  // The row takes the server's time and is written as not pending, so a merged value is not pushed
  // back to where it came from.
  return statements::upsert(
      connection,
      {kind_name, models::user_setting::setting_value_to_text(*value), entry.updated_at, false});
}

common::Status merge_answer(const sqlite::DbPool& pool, common::Result<api::UserSettings> answer,
                            bool force) {
  // Takes the whole result so that callers can pass a request directly. The request has then
  // finished before merge draws a connection, and a failed one writes nothing.
  if (!answer.ok()) return std::move(answer).error();
  return merge(pool, std::move(answer->settings), force);
}

}  // namespace

std::string debug_text(const SettingValue& value) {
  // One overload per alternative of the value. An alternative added without its own overload may
  // convert silently to the bool or the number one instead of failing to compile, so add both
  // together.
  struct Visitor {
    std::string operator()(std::monostate) const { return "Null"; }
    std::string operator()(bool on) const { return fmt::format("Bool({})", on); }
    std::string operator()(std::uint32_t number) const { return fmt::format("Number({})", number); }
    std::string operator()(const std::string& text) const {
      return fmt::format("Text({})", quoted(text));
    }
    std::string operator()(const VoiceMap& voices) const {
      return fmt::format("Voices({})", voices_debug(voices));
    }
  };
  return std::visit(Visitor{}, value);
}

// Shared gate for both directions: set refuses a local change through it and merge_entry skips a
// server entry through it. A kind missing from the switch accepts nothing, since accepted starts
// as false.
common::Status check_value(SettingKind kind, const SettingValue& value) {
  bool accepted = false;
  switch (kind) {
    case SettingKind::AnswerMode:
      if (const auto* text = std::get_if<std::string>(&value)) {
        accepted = *text == "flip" || *text == "type";
      }
      break;
    case SettingKind::SessionBudget:
      // An empty value is a legal budget, but zero is not: Number(1) passes, Number(0) is refused
      // with a message ending in "does not take Number(0)".
      accepted =
          std::holds_alternative<std::monostate>(value) ||
          (std::holds_alternative<std::uint32_t>(value) && std::get<std::uint32_t>(value) > 0);
      break;
    case SettingKind::Voices:
      accepted = std::holds_alternative<VoiceMap>(value);
      break;
    case SettingKind::ReviewReminder:
      accepted = std::holds_alternative<bool>(value);
      break;
  }
  if (accepted) return common::ok();
  return common::Error(
      fmt::format("{} does not take {}", models::user_setting::to_text(kind), debug_text(value)));
}

common::Time now() {
  // Rounds down to whole microseconds, so 08:15:30.1234567 becomes 08:15:30.123456. This time
  // decides the merge and identifies the pushed row when its mark is cleared.
  return std::chrono::floor<std::chrono::microseconds>(common::clock::now());
}

common::Status upsert(const sqlite::DbPool& pool, const UserSetting& row) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return statements::upsert(*connection, row);
}

common::Result<std::vector<UserSetting>> list_pending(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return statements::list_pending(*connection);
}

common::Status clear_pending(const sqlite::DbPool& pool, const std::vector<UserSetting>& rows) {
  // Like its neighbours, it borrows a connection for this one call only. That lets sync_with chain
  // them around its requests without keeping a connection while it waits for the server.
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  return statements::clear_pending_rows(*connection, rows);
}

common::Result<std::vector<ZariSetting>> list(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  NEMLO_TRY_ASSIGN(std::vector<UserSetting> rows, statements::list_all(*connection));
  return models::user_setting::to_zari_settings(rows);
}

common::Result<api::UserSetting> entry_from_row(const UserSetting& row) {
  // Conversion checks the stored text first; a row that cannot be read as a setting returns its
  // error instead of an entry.
  NEMLO_TRY_ASSIGN(ZariSetting setting, ZariSetting::try_from(row));
  api::UserSetting entry;
  entry.kind = api_kind(setting.kind);
  entry.updated_at = row.updated_at;
  entry.value = nlohmann::json::parse(models::user_setting::to_json(setting.value).dump());
  return entry;
}

common::Status merge(const sqlite::DbPool& pool, std::vector<api::UserSetting> entries,
                     bool force) {
  // One connection serves the whole loop and is handed to merge_entry. Drawing a second one there
  // would wait on a pool of size one until it timed out.
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  for (const api::UserSetting& entry : entries) NEMLO_TRY(merge_entry(*connection, entry, force));
  return common::ok();
}

common::Result<ZariSetting> set(const sqlite::DbPool& pool, SettingKind kind, SettingValue value) {
  // Checked before anything is written, so a refused value leaves the stored row and its pending
  // mark as they were.
  NEMLO_TRY(check_value(kind, value));
  const UserSetting row{std::string(models::user_setting::to_text(kind)),
                        models::user_setting::setting_value_to_text(value), now(), true};
  // Stored as pending before any network work, so the change outlives a failed push and a guest's
  // change waits for a later sync.
  NEMLO_TRY(upsert(pool, row));
  NEMLO_TRY_ASSIGN(ZariSetting stored, ZariSetting::try_from(row));
  NEMLO_TRY_ASSIGN(auto account, account::get_account(pool));
  if (account) {
    // The job captures its own copy of the pool handle and takes the token along, since it can
    // outlive this call. Its failure is only logged: the caller already has the stored setting,
    // and when the upload fails the row is still pending for the next sync.
    common::background::spawn("settings push", [pool, token = std::move(account->token)] {
      if (auto pushed = sync_with(pool, token, false); !pushed.ok()) {
        common::log::warn(kTarget, "settings push: {}", pushed.error().chain());
      }
    });
  }
  return stored;
}

common::Status sync(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(auto account, account::get_account(pool));
  // A guest has nothing to sync with: the answer is ok, no request is sent, and pending rows stay
  // pending.
  if (!account) return common::ok();
  return sync_with(pool, account->token, false);
}

common::Status sync_with(const sqlite::DbPool& pool, std::string_view token, bool adopt) {
  // Adoption must come before the pending rows are listed. Forced entries overwrite local rows and
  // drop their marks, so only kinds missing from the server's answer, or refused from it, are
  // still pushed below. With pending AnswerMode and Voices and a server that holds just
  // AnswerMode, only Voices goes up.
  if (adopt) NEMLO_TRY(merge_answer(pool, darurored::get_settings(token), true));

  NEMLO_TRY_ASSIGN(std::vector<UserSetting> rows, list_pending(pool));
  // Without local changes this is a plain pull, where newer server entries win. It returns here,
  // so an empty update is not sent.
  if (rows.empty()) return merge_answer(pool, darurored::get_settings(token), false);

  api::UpdateUserSettingsParams params;
  for (const UserSetting& row : rows) {
    // An unreadable row ends the sync at this point, before the request, so no row is sent and all
    // marks remain.
    NEMLO_TRY_ASSIGN(api::UserSetting entry, entry_from_row(row));
    params.settings.push_back(std::move(entry));
  }
  NEMLO_TRY_ASSIGN(api::UserSettings answer, darurored::update_settings(token, params));
  // Clearing waits for the accepted update: after a failed request the rows are still pending and
  // are sent again. The rows as pushed are passed, not just their kinds, so that a change made
  // during the request can be told apart by its time. The merge that follows may then bring in
  // newer values from other devices.
  NEMLO_TRY(clear_pending(pool, rows));
  return merge(pool, std::move(answer.settings), false);
}

common::Status adopt_account(const sqlite::DbPool& pool, std::string_view token) {
  return sync_with(pool, token, true);
}

}  // namespace zari::user_settings

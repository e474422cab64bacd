// Synced user preferences ("answer_mode", "session_budget", "voices", "review_reminder"): the
// local table `user_settings` kept in step with the backend.
//
// A local change is validated, stored at once with a pending mark and pushed by a detached task;
// a sync pushes every pending row in one request, clears the marks of rows unchanged since they
// were read, and merges the server's list, the newer change winning per kind; at sign-in the
// server's values are adopted over the local ones first. No lock guards the table: the optimistic
// clearing keeps a change made during a push pending. Every function takes its own pooled
// connection per database call and may run on any thread; network calls block the caller.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "darurored/api/types/settings.h"
#include "sqlite/pool.h"
#include "zari/models/user_setting.h"

namespace zari::user_settings {

using models::user_setting::SettingKind;
using models::user_setting::SettingValue;
using models::user_setting::UserSetting;
using models::user_setting::ZariSetting;

// Validates and stores the value as pending, then (signed in) starts a detached push; returns
// the stored setting. Fails with "{kind} does not take {value}" for a value the kind refuses.
common::Result<ZariSetting> set(const sqlite::DbPool& pool, SettingKind kind, SettingValue value);
// Syncs with the stored account's token; does nothing without an account.
common::Status sync(const sqlite::DbPool& pool);
// Adopt flag set: first overwrites every local kind the server has. Then pushes the pending rows
// (one PUT, merging its answer) or, with none pending, merges a GET of the server's list.
common::Status sync_with(const sqlite::DbPool& pool, std::string_view token, bool adopt);
// sync_with in adopt mode, run at sign-in.
common::Status adopt_account(const sqlite::DbPool& pool, std::string_view token);
// Every stored setting, by kind name.
common::Result<std::vector<ZariSetting>> list(const sqlite::DbPool& pool);

// The rows waiting to be pushed.
common::Result<std::vector<UserSetting>> list_pending(const sqlite::DbPool& pool);
// Clears the mark of each row still holding the pushed `updated_at`; the first failure ends it.
common::Status clear_pending(const sqlite::DbPool& pool, const std::vector<UserSetting>& rows);
// The API entry of a stored row (kind, updated_at, value); fails on an unknown kind or value.
common::Result<darurored::api::types::UserSetting> entry_from_row(const UserSetting& row);
// Applies server entries in order: a valid one wins when forced, when no local row exists, or
// when strictly newer; invalid ones are skipped with a warning.
common::Status merge(const sqlite::DbPool& pool,
                     std::vector<darurored::api::types::UserSetting> entries, bool force);
// Stores the row (insert or replace of value, time and mark).
common::Status upsert(const sqlite::DbPool& pool, const UserSetting& row);
// The current UTC time cut to whole microseconds, the time stamp of a local change.
common::Time now();

// Success when the kind accepts the value (the rule shared by local changes and the merge).
common::Status check_value(SettingKind kind, const SettingValue& value);
// Null, Bool(true), Number(0), Text("flip") or Voices({"eng": {"a": true}}).
std::string debug_text(const SettingValue& value);

}  // namespace zari::user_settings

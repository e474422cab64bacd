// The API records of the account and sessions: the user's profile (UserProfile), a user named by
// another record (User), the account update (UpdateUserParams) and the sign-in answer
// (CreateSessionResponse).
//
// Plain values owning all their fields, declared in the alphabetical key order of their JSON.
// Decoding and encoding are pure functions; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/time.h"
#include "common/uuid.h"
#include "darurored/api/types/decode.h"
#include "darurored/api/types/error.h"

namespace darurored::api::types {

enum class UserProfileLocale { En, Ja };
enum class UserProfileRole { Admin, Editor, Agent };
enum class UpdateUserParamsLocale { En, Ja };

struct UserProfile {
  std::optional<std::string> bio;
  std::optional<common::Time> confirmed_at;
  std::string email;
  std::optional<std::string> family_name;
  std::optional<std::string> given_name;
  common::Uuid id;
  UserProfileLocale locale = UserProfileLocale::En;
  std::optional<UserProfileRole> role;
  std::optional<std::string> time_zone;
  std::string username;
};

struct User {
  common::Uuid id;
  std::string username;
};

// The account update body; absent fields are left out ({} when none is set).
struct UpdateUserParams {
  std::optional<std::string> bio;
  std::optional<std::string> family_name;
  std::optional<std::string> given_name;
  std::optional<UpdateUserParamsLocale> locale;
  std::optional<std::string> time_zone;
  std::optional<std::string> username;
};

struct CreateSessionResponse {
  std::optional<common::Time> expires_at;
  std::string token;  // the bearer token of the new session
  UserProfile user;
};

// "en", "ja"; "admin", "editor", "agent".
std::string_view value_text(UserProfileLocale value);
std::string_view value_text(UserProfileRole value);
std::string_view value_text(UpdateUserParamsLocale value);

template <>
common::Result<UpdateUserParamsLocale> try_from<UpdateUserParamsLocale>(std::string_view text);
// No text gives no locale; a text must be "en" or "ja" exactly, else "invalid value".
common::Result<std::optional<UpdateUserParamsLocale>> locale_from(
    const std::optional<std::string>& text);

template <>
common::Result<UserProfile> decode<UserProfile>(std::string_view json);
template <>
common::Result<CreateSessionResponse> decode<CreateSessionResponse>(std::string_view json);

// The compact JSON text of an account update.
std::string to_json_text(const UpdateUserParams& params);

}  // namespace darurored::api::types

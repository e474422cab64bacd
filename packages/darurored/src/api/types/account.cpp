// Decoding of UserProfile, User and CreateSessionResponse; encoding of UpdateUserParams.
#include "darurored/api/types/account.h"

#include "api/types/account_names.h"
#include "json/write.h"

namespace darurored::api::types {

using json::field;

// The text comes from the EnumNames table in account_names.h. That table holds texts only, so
// position is what ties each one to its enumerator.
std::string_view value_text(UserProfileLocale value) {
  return json::enum_text(value);
}
std::string_view value_text(UserProfileRole value) {
  return json::enum_text(value);
}
std::string_view value_text(UpdateUserParamsLocale value) {
  return json::enum_text(value);
}

// Looks the text up in the table that also serves value_text, so both directions agree: "ja" gives
// a locale, while "fr" is not listed and comes back as kInvalidValue, not as a default.
template <>
common::Result<UpdateUserParamsLocale> try_from<UpdateUserParamsLocale>(std::string_view text) {
  if (auto value = json::enum_from_text<UpdateUserParamsLocale>(text)) return *value;
  return error::conversion_error(error::kInvalidValue);
}

// Keeps three outcomes apart: no text succeeds with an empty optional, a listed text succeeds with
// its locale, and an unlisted text passes on the error of try_from. Check the Result before
// looking at the optional inside it.
common::Result<std::optional<UpdateUserParamsLocale>> locale_from(
    const std::optional<std::string>& text) {
  if (!text) return std::optional<UpdateUserParamsLocale>();
  NEMLO_TRY_ASSIGN(UpdateUserParamsLocale locale, try_from<UpdateUserParamsLocale>(*text));
  return std::optional<UpdateUserParamsLocale>(locale);
}

common::Status read_into(json::Reader& r, UserProfile& v) {
  return json::read_object(
      r, "struct UserProfile",
      {field("bio", v.bio), field("confirmed_at", v.confirmed_at), field("email", v.email),
       field("family_name", v.family_name), field("given_name", v.given_name), field("id", v.id),
       field("locale", v.locale), field("role", v.role), field("time_zone", v.time_zone),
       field("username", v.username)});
}

common::Status read_into(json::Reader& r, User& v) {
  return json::read_object(r, "struct User", {field("id", v.id), field("username", v.username)});
}

common::Status read_into(json::Reader& r, CreateSessionResponse& v) {
  return json::read_object(
      r, "struct CreateSessionResponse",
      {field("expires_at", v.expires_at), field("token", v.token), field("user", v.user)});
}

template <>
common::Result<UserProfile> decode<UserProfile>(std::string_view text) {
  return json::read_whole<UserProfile>(text);
}

template <>
common::Result<CreateSessionResponse> decode<CreateSessionResponse>(std::string_view text) {
  return json::read_whole<CreateSessionResponse>(text);
}

std::string to_json_text(const UpdateUserParams& p) {
  // Made an object explicitly because a default-constructed nlohmann::json is null. It keeps its
  // members sorted by key, so the order of the puts does not affect the text.
  nlohmann::json o = nlohmann::json::object();
  json::put(o, "bio", p.bio);
  json::put(o, "family_name", p.family_name);
  json::put(o, "given_name", p.given_name);
  json::put(o, "locale", p.locale);
  json::put(o, "time_zone", p.time_zone);
  json::put(o, "username", p.username);
  return json::to_text(o);
}

}  // namespace darurored::api::types

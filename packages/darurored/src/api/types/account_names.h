// The wire texts of the account enums, and the readers of the records that other families nest.
#pragma once

#include "darurored/api/types/account.h"
#include "json/read.h"

namespace darurored::json {
template <>
struct EnumNames<api::types::UserProfileLocale> {
  static constexpr std::array<std::string_view, 2> values{"en", "ja"};
};
template <>
struct EnumNames<api::types::UserProfileRole> {
  static constexpr std::array<std::string_view, 3> values{"admin", "editor", "agent"};
};
template <>
struct EnumNames<api::types::UpdateUserParamsLocale> {
  static constexpr std::array<std::string_view, 2> values{"en", "ja"};
};
}  // namespace darurored::json

namespace darurored::api::types {

common::Status read_into(json::Reader& r, UserProfile& v);
common::Status read_into(json::Reader& r, User& v);

}  // namespace darurored::api::types

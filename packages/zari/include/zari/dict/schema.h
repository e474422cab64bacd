// The schema of dictionary.db: one built-in script, shared with whatever produces artifacts.
//
// Every statement that creates an object, and the version pragma, starts its line with its keywords
// and names the object on that line; every trigger body ends with a line holding "END;" alone. The
// schema operations of zari/dict/artifact.h rely on that layout. Read-only data; safe from any
// thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace zari::dict::schema {

// The user_version the script sets and an installed dictionary carries.
inline constexpr std::int32_t kSchemaVersion = 3;
// The application_id that, with user_version 0, marks the empty grace schema.
inline constexpr std::int32_t kGraceApplicationId = 3;

// The script of schema version 3, unqualified (4,383 bytes, each line ended by a line feed).
std::string_view script();

}  // namespace zari::dict::schema

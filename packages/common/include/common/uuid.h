// UUIDs: 16 bytes, shown as lower-case hyphenated text (8-4-4-4-12 hexadecimal digits).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A random version 4 UUID from the operating system's random source.
  static Uuid random_v4();
  // Parses exactly the canonical hyphenated form, either case; nullopt otherwise.
  static std::optional<Uuid> parse(std::string_view text);

  bool is_nil() const;
  std::string to_string() const;  // lower case, hyphenated

  auto operator<=>(const Uuid&) const = default;
};

// The text of a new random version 4 UUID.
inline std::string new_uuid_text() {
  return Uuid::random_v4().to_string();
}

// True when text is a UUID in canonical lower-case hyphenated form.
bool is_canonical_uuid(std::string_view text);

}  // namespace common

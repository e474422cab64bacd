// The text forms of the wire's scalar kinds: identifiers, times and JSON strings.
//
// Pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/time.h"
#include "common/uuid.h"

namespace darurored::wire {

// Reads a UUID in any of its four forms, hexadecimal digits in either case: 32 digits; 8-4-4-4-12
// with hyphens; that form in braces; or "urn:uuid:" followed by it. Nullopt for anything else.
std::optional<common::Uuid> parse_uuid(std::string_view text);

// Reads an RFC 3339 date and time ("T", "t" or a space between date and time; any number of
// fraction digits, the first nine kept; "Z", "z" or an offset up to 23:59 either way, the colon
// optional) and converts it to UTC. Nullopt for anything else or outside the range of Time.
std::optional<common::Time> parse_time(std::string_view text);

// Appends `text` as a JSON string with the least escaping: '"' and '\\' escaped, the short escapes
// for backspace, tab, line feed, form feed and carriage return, "\u00XX" for the other control
// characters, everything else (non-ASCII included) unchanged.
void append_json_string(std::string& out, std::string_view text);

// Appends the 36-character lower-case hyphenated form, quoted.
void append_json_uuid(std::string& out, const common::Uuid& id);

// Appends the UTC form "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]Z", quoted.
void append_json_time(std::string& out, common::Time time);

}  // namespace darurored::wire

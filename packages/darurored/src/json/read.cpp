// Typed reads of the API record value forms, and the field-table object reader.
#include "json/read.h"

#include <fmt/format.h>

namespace darurored::json {
namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only text is folded to lower case, so prefix must be given in lower case or it can never match.
bool iequals_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

// Removes a URN prefix or braces, then decides by the length that is left. Both 32 and 36
// characters are accepted after the URN prefix, but braces are recognised only around 36, so 32
// digits in braces are refused.
std::optional<common::Uuid> parse_lenient_uuid(std::string_view text) {
  if (iequals_prefix(text, "urn:uuid:")) {
    text.remove_prefix(9);
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  // Bare digits are checked first and then given hyphens in groups of 8, 4, 4, 4 and 12, so that
  // Uuid::parse sees the same layout for each accepted form.
  if (text.size() == 32) {
    for (char c : text) {
      if (!is_hex(c)) return std::nullopt;
    }
    std::string hyphenated = fmt::format("{}-{}-{}-{}-{}", text.substr(0, 8), text.substr(8, 4),
                                         text.substr(12, 4), text.substr(16, 4), text.substr(20));
    return common::Uuid::parse(hyphenated);
  }
  if (text.size() != 36) return std::nullopt;
  return common::Uuid::parse(text);
}

common::Status read_into(Reader& reader, std::string& out) {
  NEMLO_TRY_ASSIGN(out, reader.read_string());
  return common::ok();
}

common::Status read_into(Reader& reader, bool& out) {
  NEMLO_TRY_ASSIGN(out, reader.read_bool());
  return common::ok();
}

common::Status read_into(Reader& reader, std::int32_t& out) {
  NEMLO_TRY_ASSIGN(out, reader.read_i32());
  return common::ok();
}

common::Status read_into(Reader& reader, std::int64_t& out) {
  NEMLO_TRY_ASSIGN(out, reader.read_i64());
  return common::ok();
}

common::Status read_into(Reader& reader, double& out) {
  NEMLO_TRY_ASSIGN(out, reader.read_number());
  return common::ok();
}

common::Status read_into(Reader& reader, common::Uuid& out) {
  NEMLO_TRY_ASSIGN(std::string text, reader.read_string("a UUID string"));
  auto uuid = parse_lenient_uuid(text);
  // The string has already been consumed, so the error position is just after its closing quote.
  if (!uuid)
    return reader.error(fmt::format("invalid value: string \"{}\", expected a UUID", text));
  out = *uuid;
  return common::ok();
}

common::Status read_into(Reader& reader, common::Time& out) {
  NEMLO_TRY_ASSIGN(std::string text, reader.read_string("an RFC 3339 date-time"));
  auto time = common::parse_rfc3339(text);
  if (!time.ok()) {
    return reader.error(
        fmt::format("invalid value: string \"{}\", expected an RFC 3339 date-time", text));
  }
  out = *time;
  return common::ok();
}

common::Status read_into(Reader& reader, nlohmann::json& out) {
  NEMLO_TRY_ASSIGN(out, reader.read_value());
  return common::ok();
}

// Fields are read straight into their targets in the order of the input, not of the table. When a
// later member fails, targets read before it keep their new values, so callers should discard the
// record on error.
common::Status read_object(Reader& reader, std::string_view expected,
                           std::initializer_list<Field> fields) {
  NEMLO_TRY(reader.begin_object(expected));
  // Parallel to fields: seen[i] belongs to the i-th table entry, which is why both loops below
  // count an index alongside the iterator.
  std::vector<bool> seen(fields.size(), false);
  while (true) {
    NEMLO_TRY_ASSIGN(std::optional<std::string> key, reader.next_key());
    if (!key) break;
    std::size_t index = 0;
    const Field* match = nullptr;
    for (const Field& f : fields) {
      if (f.key == *key) {
        match = &f;
        break;
      }
      ++index;
    }
    if (match == nullptr) {
      // The value of an unknown key still has to be consumed before next_key() can go on, and it
      // is checked against the grammar on the way. Repeated unknown keys are not reported.
      NEMLO_TRY(reader.raw_value());
      continue;
    }
    // Tested before the value is read, so a second occurrence never overwrites the target.
    if (seen[index]) return reader.duplicate_field(*key);
    seen[index] = true;
    NEMLO_TRY(match->read(reader));
  }
  // Absence is certain only once the closing brace has been consumed. With several required keys
  // missing, the first in table order is named.
  std::size_t index = 0;
  for (const Field& f : fields) {
    if (f.required && !seen[index]) return reader.missing_field(f.key);
    ++index;
  }
  return common::ok();
}

}  // namespace darurored::json

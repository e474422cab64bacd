// The failure messages of the wire readers and the readers of identifiers and times.
//
// Messages name the value found ("integer `5`", "string \"abc\"", "map") and what was expected.
// A string shown inside a message is escaped and cut to a few dozen bytes, so that a hostile text
// cannot make the error itself huge or multi-line.
#include "darurored/wire/codec.h"

#include <fmt/format.h>

namespace darurored::wire {
namespace {

// Builds the error texts for wire decoding and decodes UUIDs and times from string scalars. The
// two describe overloads turn what was found into words, and the message functions put those words
// beside what was expected. Each message function hands its text to reader.fail and returns that
// result, so a decoder can fail with a single return statement. The scalar decoders at the end do
// this, and return true once the slot is filled.
constexpr std::size_t kShownStringBytes = 64;

// The JSON form of `text`, cut at a character boundary after kShownStringBytes bytes.
std::string shown_string(std::string_view text) {
  std::size_t cut = text.size();
  if (cut > kShownStringBytes) {
    // When the byte at the cut is a UTF-8 continuation byte (10xxxxxx), the cut would split a
    // character, so it moves back to the lead byte. A three-byte character at offsets 63 to 65
    // gives a cut of 63. The limit counts bytes before escaping, so the escaped form can be
    // longer.
    cut = kShownStringBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  std::string out;
  append_json_string(out, text.substr(0, cut));
  // The dots go in before the last character, the closing quote, so they appear inside the quoted
  // text.
  if (cut < text.size()) out.insert(out.size() - 1, "...");
  return out;
}

std::string describe(const Scalar& value) {
  switch (value.type) {
    case Scalar::Type::Null:
      return "null";
    case Scalar::Type::Boolean:
      return fmt::format("boolean `{}`", value.boolean);
    case Scalar::Type::Signed:
      return fmt::format("integer `{}`", value.signed_value);
    case Scalar::Type::Unsigned:
      return fmt::format("integer `{}`", value.unsigned_value);
    case Scalar::Type::Float:
      return fmt::format("floating point `{}`", value.float_text);
    case Scalar::Type::String:
      // Dereferences value.string, so a scalar of type String must have it set.
      return "string " + shown_string(*value.string);
  }
  return "value";
}

std::string_view describe(Container container) {
  return container == Container::Object ? "map" : "sequence";
}

}  // namespace

bool invalid_type(Reader& reader, const Scalar& found, std::string_view expected) {
  return reader.fail(fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

bool invalid_type(Reader& reader, Container found, std::string_view expected) {
  return reader.fail(fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

bool invalid_type_struct(Reader& reader, const Scalar& found, std::string_view record) {
  return reader.fail(fmt::format("invalid type: {}, expected struct {}", describe(found), record));
}

bool invalid_value(Reader& reader, const Scalar& found, std::string_view expected) {
  return reader.fail(fmt::format("invalid value: {}, expected {}", describe(found), expected));
}

bool unknown_variant(Reader& reader, std::string_view found,
                     std::span<const std::string_view> texts) {
  std::string expected;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The last text is joined with "or" and earlier ones with commas: three texts read "`a`, `b`
    // or `c`", two read "`a` or `b`", and one has no joiner.
    if (i > 0) expected += i + 1 == texts.size() ? " or " : ", ";
    expected += fmt::format("`{}`", texts[i]);
  }
  return reader.fail(fmt::format("unknown variant `{}`, expected {}", found, expected));
}

bool duplicate_field(Reader& reader, std::string_view field) {
  return reader.fail(fmt::format("duplicate field `{}`", field));
}

bool missing_field(Reader& reader, std::string_view field) {
  return reader.fail(fmt::format("missing field `{}`", field));
}

bool invalid_length(Reader& reader, std::size_t found, std::string_view record,
                    std::size_t fields) {
  return reader.fail(
      fmt::format("invalid length {}, expected struct {} with {} elements", found, record, fields));
}

bool Codec<common::Uuid>::scalar(Reader& reader, common::Uuid& slot, Scalar& value) {
  // The type check comes first because value.string is read only for strings. A non-string is an
  // invalid type, while a string that does not parse is an invalid value.
  if (value.type != Scalar::Type::String) return invalid_type(reader, value, "a UUID");
  std::optional<common::Uuid> id = parse_uuid(*value.string);
  if (!id) return invalid_value(reader, value, "a UUID");
  slot = *id;
  return true;
}

bool Codec<common::Time>::scalar(Reader& reader, common::Time& slot, Scalar& value) {
  constexpr std::string_view kExpected = "an RFC 3339 date and time";
  if (value.type != Scalar::Type::String) return invalid_type(reader, value, kExpected);
  std::optional<common::Time> time = parse_time(*value.string);
  // The slot is assigned only after a successful parse, so a failure here leaves its earlier
  // content unchanged.
  if (!time) return invalid_value(reader, value, kExpected);
  slot = *time;
  return true;
}

}  // namespace darurored::wire

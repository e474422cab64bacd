// The `entry` member: the raw value's text goes to read_dictionary_entry().
#include "api/types/entry_field.h"

#include <fmt/format.h>

namespace darurored::api::types {

common::Status read_into(json::Reader& reader, DictionaryEntry& out) {
  NEMLO_TRY_ASSIGN(std::string_view text, reader.raw_value());
  auto entry = read_dictionary_entry(text);
  if (!entry.ok()) {
    return reader.error(fmt::format("invalid dictionary entry ({})", entry.error().message()));
  }
  out = std::move(entry).value();
  return common::ok();
}

}  // namespace darurored::api::types

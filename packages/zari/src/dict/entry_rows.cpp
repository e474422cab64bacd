// Readers of dict.entries rows.
#include "zari/dict/entry_rows.h"

#include <array>
#include <string>

namespace zari::dict {

// Reads by position, so the SELECT must yield id, uuid, lang, headword, updated_at and
// frequency_rank in this order.
models::entry::Entry read_entry_row(const sqlite::Row& row) {
  return {row.int64(0), row.text(1), row.text(2), row.text(3), row.int64(4), row.optional_int32(5)};
}

// Suits queries such as the search's entries.*, where the column order follows the table.
common::Result<models::entry::Entry> read_entry_row_by_name(const sqlite::Row& row) {
  static constexpr std::array<std::string_view, 6> kNames = {
      "id", "uuid", "lang", "headword", "updated_at", "frequency_rank"};
  std::array<int, 6> at{};
  at.fill(-1);
  for (int column = 0; column < row.column_count(); ++column) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      // The first column of a given name wins; columns with other names are ignored.
      if (at[i] < 0 && row.column_name(column) == kNames[i]) at[i] = column;
    }
  }
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (at[i] < 0) return common::Error("entry row has no column " + std::string(kNames[i]));
  }
  // The indexes into at follow the order of kNames, so change both together.
  return models::entry::Entry{row.int64(at[0]), row.text(at[1]),  row.text(at[2]),
                              row.text(at[3]),  row.int64(at[4]), row.optional_int32(at[5])};
}

}  // namespace zari::dict

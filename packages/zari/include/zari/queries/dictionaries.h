// The statements on the enabled language pairs `dictionaries` (D1 to D5) and enabling and
// disabling a pair. Each runs on the connection its caller holds. Disabling counts and deletes in
// one write transaction, so two disables at once can never leave no pair enabled.
// Thread-safety: as the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "sqlite/connection.h"
#include "zari/models/dictionary.h"

namespace zari::queries::dictionaries {

using models::dictionary::Dictionary;

inline constexpr const char* kLastDictionary = "at least one dictionary must stay enabled";

// The 3 columns in table order, by position.
common::Result<Dictionary> read_dictionary(const sqlite::Row& row);

// D1: every enabled pair, in no set order.
common::Result<std::vector<Dictionary>> list_all(sqlite::Connection& connection);
// D2: the row of the pair, or "Record not found".
common::Result<Dictionary> by_pair(sqlite::Connection& connection, std::string_view lang_alpha,
                                   std::string_view lang_beta);
// D3: inserts the pair; none when it was enabled already.
common::Result<std::optional<Dictionary>> insert_pair(sqlite::Connection& connection,
                                                      std::string_view lang_alpha,
                                                      std::string_view lang_beta);
// D4: the number of enabled pairs other than this one.
common::Result<std::int64_t> count_others(sqlite::Connection& connection,
                                          std::string_view lang_alpha, std::string_view lang_beta);
// D5: deletes the pair.
common::Status delete_pair(sqlite::Connection& connection, std::string_view lang_alpha,
                           std::string_view lang_beta);

// D3, or D2 when the pair was enabled already: the pair's row, which keeps its id.
common::Result<Dictionary> enable(sqlite::Connection& connection, std::string_view lang_alpha,
                                  std::string_view lang_beta);
// D4 and D5 in one write transaction; fails with kLastDictionary, deleting nothing, when no other
// pair is enabled.
common::Status disable(sqlite::Connection& connection, std::string_view lang_alpha,
                       std::string_view lang_beta);

}  // namespace zari::queries::dictionaries

// Helpers shared by the statement modules: strict column reads, IN lists, conditions that nest
// pairwise from the left, and the user filter. Private to src/queries.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "sqlite/connection.h"
#include "sqlite/pagination.h"

namespace zari::queries::sql {

using sqlite::pagination::Param;
using sqlite::pagination::Query;

// The column's text; NULL fails with "Unexpected null for non-null column `{name}`".
common::Result<std::string> required_text(const sqlite::Row& row, int column);
common::Result<std::int64_t> required_int64(const sqlite::Row& row, int column);
common::Result<std::int32_t> required_int32(const sqlite::Row& row, int column);
common::Result<common::Time> required_time(const sqlite::Row& row, int column);

// "{column} IN (?, ?, ...)" with one placeholder per value, or "1=0" for no values.
std::string in_list(std::string_view column, std::size_t count);

// The most values one IN list binds: well below SQLite's smallest variable limit (999), so that a
// statement with a few more parameters still fits. Longer lists run as several statements.
inline constexpr std::size_t kMaxInListValues = 900;

// Calls `each(first, last)` for consecutive runs of at most kMaxInListValues of `values`; stops at
// the first failure. An empty list gives one empty run, so the statement still runs once.
template <class T, class F>
common::Status for_each_in_list_run(const std::vector<T>& values, F each) {
  std::size_t at = 0;
  do {
    const std::size_t end = std::min(values.size(), at + kMaxInListValues);
    NEMLO_TRY(each(values.begin() + static_cast<std::ptrdiff_t>(at),
                   values.begin() + static_cast<std::ptrdiff_t>(end)));
    at = end;
  } while (at < values.size());
  return common::ok();
}

// Joins conditions as ((a AND b) AND c): each added condition wraps what is there.
class Conditions {
 public:
  // Adds `condition` (already parenthesised) and its values.
  Conditions& add(std::string condition, std::vector<Param> params = {});
  bool empty() const { return text_.empty(); }
  const std::string& text() const { return text_; }
  const std::vector<Param>& params() const { return params_; }

 private:
  std::string text_;
  std::vector<Param> params_;
};

// The owner condition of a table's `user_id`: "(`t`.`user_id` = ?)" bound to the user, or
// "(`t`.`user_id` IS NULL)" for the guest.
void add_owner(Conditions& conditions, std::string_view qualified_user_id,
               const std::optional<std::string>& user_id);

// A value for a Param: a time as its database text, an absent optional as NULL.
Param param(const std::string& text);
Param param(std::int64_t number);
Param param(double number);
Param param(common::Time time);
template <class T>
Param param(const std::optional<T>& value) {
  return value ? param(*value) : Param{sqlite::null};
}

// Prepares `query`, binds its values and runs it; the rows it changed.
common::Result<std::int64_t> run(sqlite::Connection& connection, const Query& query);

// Prepares `query`, binds its values and maps every row.
template <class F>
auto query_all(sqlite::Connection& connection, const Query& query, F mapper)
    -> common::Result<std::vector<sqlite::detail::mapped_t<F>>> {
  NEMLO_TRY_ASSIGN(sqlite::Statement statement, connection.prepare(query.sql));
  sqlite::pagination::bind_params(statement, query.params);
  return statement.query_all(std::move(mapper));
}

}  // namespace zari::queries::sql

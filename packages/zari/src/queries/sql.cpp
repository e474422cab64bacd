// Statement-building helpers.
//
// Invariants: every value leaves as a bound parameter; the only texts composed here are column
// names and placeholders, never values.
#include "queries/sql.h"

#include <fmt/format.h>

namespace zari::queries::sql {
namespace {

// The required_ readers test a column for NULL before they convert it and answer with the error
// built here, so a NULL cannot pass for an empty text or a zero. For statements, SQL text and
// values travel side by side: Conditions collects both, and run prepares the text, binds the
// values and executes it. The placeholders are plain `?`, so the values have to stand in the same
// order as the marks in the text.
common::Error unexpected_null(const sqlite::Row& row, int column) {
  return common::Error(
      fmt::format("Unexpected null for non-null column `{}`", row.column_name(column)));
}

}  // namespace

common::Result<std::string> required_text(const sqlite::Row& row, int column) {
  const std::optional<std::string_view> text = row.optional_text_view(column);
  if (!text) return unexpected_null(row, column);
  // The copy lets the result outlive the row that the view was read from.
  return std::string(*text);
}

common::Result<std::int64_t> required_int64(const sqlite::Row& row, int column) {
  if (row.is_null(column)) return unexpected_null(row, column);
  return row.int64(column);
}

common::Result<std::int32_t> required_int32(const sqlite::Row& row, int column) {
  if (row.is_null(column)) return unexpected_null(row, column);
  return row.int32(column);
}

common::Result<common::Time> required_time(const sqlite::Row& row, int column) {
  const std::optional<std::string_view> text = row.optional_text_view(column);
  if (!text) return unexpected_null(row, column);
  return common::parse_db_time(*text);
}

std::string in_list(std::string_view column, std::size_t count) {
  // An always-false condition without a placeholder: the caller binds nothing for it, and the
  // surrounding statement stays valid SQL.
  if (count == 0) return "1=0";
  std::string out = fmt::format("{} IN (", column);
  for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ", ?";
  out += ')';
  return out;
}

Conditions& Conditions::add(std::string condition, std::vector<Param> params) {
  // The new condition goes to the right of the existing text, which keeps the values appended
  // below in placeholder order.
  text_ = text_.empty() ? std::move(condition) : fmt::format("({} AND {})", text_, condition);
  for (Param& value : params) params_.push_back(std::move(value));
  return *this;
}

void add_owner(Conditions& conditions, std::string_view qualified_user_id,
               const std::optional<std::string>& user_id) {
  // An absent user needs a form of its own: in SQL `= NULL` is not true for any row, so binding
  // NULL would miss the guest's rows.
  if (user_id) {
    conditions.add(fmt::format("({} = ?)", qualified_user_id), {*user_id});
  } else {
    conditions.add(fmt::format("({} IS NULL)", qualified_user_id));
  }
}

Param param(const std::string& text) {
  return Param{text};
}
Param param(std::int64_t number) {
  return Param{number};
}
Param param(double number) {
  return Param{number};
}
Param param(common::Time time) {
  return Param{common::format_db_time(time)};
}

common::Result<std::int64_t> run(sqlite::Connection& connection, const Query& query) {
  NEMLO_TRY_ASSIGN(sqlite::Statement statement, connection.prepare(query.sql));
  sqlite::pagination::bind_params(statement, query.params);
  return statement.run();
}

}  // namespace zari::queries::sql

// 1-based paging of a select statement: one page of rows and whether a further page exists, learnt
// by reading one row beyond the page instead of counting.
//
// Paginated and Page are plain values; get_results runs on the caller's connection (one thread at a
// time, as the connection).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/error.h"
#include "sqlite/connection.h"

namespace sqlite::pagination {

// One bound value of a composed statement.
using Param = std::variant<Null, std::int64_t, double, std::string>;

// A statement text with its values, bound from parameter 1 in order.
struct Query {
  std::string sql;
  std::vector<Param> params;
};

// Binds every param of `params` from parameter `first` on.
void bind_params(Statement& statement, const std::vector<Param>& params, int first = 1);

// One page of rows in statement order; `next_page` is set when more rows follow.
template <class T>
struct Page {
  std::vector<T> entries;
  std::optional<std::int32_t> next_page;
};

// Page size times (page number - 1) in 32-bit arithmetic that wraps around on overflow.
std::int32_t page_offset(std::int32_t page, std::int32_t per_page);

// A select statement (without LIMIT and OFFSET) paged.
struct Paginated {
  static constexpr std::int32_t kDefaultPerPage = 20;

  Query query;
  std::int32_t page = 1;
  std::int32_t per_page = kDefaultPerPage;
  std::int32_t offset = 0;

  // Absent page number: 1; absent page size: 20. Neither is bounded.
  static Paginated of(Query query, std::optional<std::int32_t> page,
                      std::optional<std::int32_t> per_page);

  // The statement text with " LIMIT ? OFFSET ?" appended.
  std::string paged_sql() const;
  // Prepares the paged statement with the query's values, the limit and the offset bound.
  common::Result<Statement> prepare(Connection& connection) const;
  // Keeps the first per_page rows and sets next_page when one more came.
  template <class T>
  Page<T> page_from(std::vector<T> rows) const;

  // Runs the paged statement and maps every row with `mapper` (a row reader of the record).
  template <class F>
  common::Result<Page<detail::mapped_t<F>>> get_results(Connection& connection, F mapper) const {
    NEMLO_TRY_ASSIGN(Statement statement, prepare(connection));
    NEMLO_TRY_ASSIGN(auto rows, statement.query_all(std::move(mapper)));
    return page_from(std::move(rows));
  }
};

template <class T>
Page<T> Paginated::page_from(std::vector<T> rows) const {
  Page<T> result;
  const std::size_t keep = per_page > 0 ? static_cast<std::size_t>(per_page) : 0;
  if (static_cast<std::int64_t>(rows.size()) > per_page) {
    // Wraps like the offset, so that the last representable page does not overflow.
    result.next_page = static_cast<std::int32_t>(static_cast<std::uint32_t>(page) + 1u);
  }
  if (rows.size() > keep) rows.resize(keep);
  result.entries = std::move(rows);
  return result;
}

// {"entries": [...], "next_page": n or null}, each entry written by `write(entry)`.
template <class T, class W>
nlohmann::ordered_json page_to_json(const Page<T>& page, W write) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["entries"] = nlohmann::ordered_json::array();
  for (const T& entry : page.entries) out["entries"].push_back(write(entry));
  out["next_page"] =
      page.next_page ? nlohmann::ordered_json(*page.next_page) : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace sqlite::pagination

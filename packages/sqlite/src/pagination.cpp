// Paging of select statements.
//
// Invariants: LIMIT and OFFSET are always bound, never written into the text; the offset wraps in
// 32 bits as the page arithmetic is defined, computed through unsigned arithmetic so that the wrap
// is well defined; the limit (page size plus one) is bound as 64 bits and cannot wrap.
#include "sqlite/pagination.h"

namespace sqlite::pagination {

void bind_params(Statement& statement, const std::vector<Param>& params, int first) {
  int index = first;
  for (const Param& param : params) {
    std::visit([&](const auto& value) { statement.bind(index, value); }, param);
    ++index;
  }
}

std::int32_t page_offset(std::int32_t page, std::int32_t per_page) {
  const auto size = static_cast<std::uint32_t>(per_page);
  const auto previous = static_cast<std::uint32_t>(page) - 1u;
  return static_cast<std::int32_t>(size * previous);
}

Paginated Paginated::of(Query query, std::optional<std::int32_t> page,
                        std::optional<std::int32_t> per_page) {
  Paginated paged;
  paged.query = std::move(query);
  paged.page = page.value_or(1);
  paged.per_page = per_page.value_or(kDefaultPerPage);
  paged.offset = page_offset(paged.page, paged.per_page);
  return paged;
}

std::string Paginated::paged_sql() const {
  return query.sql + " LIMIT ? OFFSET ?";
}

common::Result<Statement> Paginated::prepare(Connection& connection) const {
  NEMLO_TRY_ASSIGN(Statement statement, connection.prepare(paged_sql()));
  bind_params(statement, query.params);
  const int limit_index = static_cast<int>(query.params.size()) + 1;
  statement.bind(limit_index, std::int64_t{per_page} + 1);
  statement.bind(limit_index + 1, std::int64_t{offset});
  return statement;
}

}  // namespace sqlite::pagination

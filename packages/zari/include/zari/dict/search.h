// Dictionary search: a query text and a dictionary key give one page of entry views, best matches
// first, from one ranked full-text statement over headwords, inflection texts, readings and
// inflection readings.
//
// Thread-safety: holds one pooled connection for the whole call; reads only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "sqlite/pagination.h"
#include "sqlite/pool.h"
#include "zari/models/entry.h"

namespace zari::dict {

// The bound values of one search, derived from the user's text; never part of the statement text.
struct SearchTerms {
  std::string lowered;  // the query with the Unicode lower-case mapping
  std::string phrase;   // one FTS5 phrase: the query in double quotes, inner quotes doubled
  std::string prefix;   // phrase followed by "*"
  std::vector<std::string> langs;  // the dictionary key split at "-"
};

SearchTerms search_terms(std::string_view lang, std::string_view query);

// The ranked statement for `lang_count` language codes; parameters in order: lowered, prefix,
// phrase, the codes, limit, offset.
std::string search_sql(std::size_t lang_count);

// One page (1-based, default 1; 20 per page by default) of the entries of the key's languages
// that match `query`, each with `card` empty; next_page is set when a further entry matched.
common::Result<sqlite::pagination::Page<models::entry::ZariEntry>> paginate_entries(
    const sqlite::DbPool& pool, std::string_view lang, std::string_view query,
    std::optional<std::int32_t> page, std::optional<std::int32_t> per_page);

// The same on a connection the caller holds.
common::Result<sqlite::pagination::Page<models::entry::ZariEntry>> paginate_entries_on(
    sqlite::Connection& connection, std::string_view lang, std::string_view query,
    std::optional<std::int32_t> page, std::optional<std::int32_t> per_page);

}  // namespace zari::dict

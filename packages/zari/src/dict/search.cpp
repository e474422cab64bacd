// Dictionary search. Invariants: the statement text is made of fixed pieces and a count of
// language placeholders only; the query reaches SQLite solely as bound values (the lower-cased
// text, one FTS5 phrase and its prefix form), so quotes, NULs, FTS5 operators and column filters in
// it are ordinary characters of the phrase. Each entry is listed once, with its best match.
#include "zari/dict/search.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "zari/dict/entries.h"
#include "zari/dict/entry_rows.h"
#include "zari/utils.h"

namespace zari::dict {
namespace {

using models::entry::Entry;
using models::entry::ZariEntry;

// Match kinds, also the first sort key: 0 headword equal to the query (ASCII case folded by
// LOWER), 1 inflection text, 2 reading (with its position), 3 inflection reading, 4 headword
// prefix.
constexpr const char* kMatched =
    "WITH matched AS ("
    "SELECT entries.id AS entry_id, "
    "CASE WHEN LOWER(entries.headword) = ?1 THEN 0 ELSE 4 END AS arm, 0 AS position "
    "FROM entries WHERE entries.id IN "
    "(SELECT entries_fts.rowid FROM entries_fts WHERE entries_fts.headword MATCH ?2) "
    "UNION ALL "
    "SELECT inflections_fts.entry_id AS entry_id, 1 AS arm, 0 AS position "
    "FROM inflections_fts WHERE inflections_fts.text MATCH ?3 "
    "UNION ALL "
    "SELECT readings.entry_id AS entry_id, 2 AS arm, readings.position AS position "
    "FROM readings WHERE readings.id IN "
    "(SELECT readings_fts.rowid FROM readings_fts WHERE readings_fts.reading MATCH ?3) "
    "UNION ALL "
    "SELECT inflection_readings_fts.entry_id AS entry_id, 3 AS arm, 0 AS position "
    "FROM inflection_readings_fts WHERE inflection_readings_fts.reading MATCH ?3"
    "), "
    "ranked AS ("
    "SELECT matched.entry_id, matched.arm, matched.position, "
    "ROW_NUMBER() OVER (PARTITION BY matched.entry_id ORDER BY matched.arm, matched.position) "
    "AS entry_match FROM matched"
    ") "
    "SELECT entries.* FROM entries "
    "JOIN ranked ON ranked.entry_id = entries.id AND ranked.entry_match = 1 ";

constexpr const char* kOrder =
    " ORDER BY ranked.arm ASC, ranked.position ASC, "
    "COALESCE(entries.frequency_rank, 2147483647) ASC, "
    "CASE WHEN ranked.arm = 4 THEN 0 ELSE LENGTH(entries.headword) END DESC, "
    "entries.headword ASC";

std::string unicode_lower(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string lowered;
  unicode.toUTF8String(lowered);
  return lowered;
}

std::vector<std::string> split_key(std::string_view lang) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dash = lang.find('-', start);
    parts.emplace_back(lang.substr(start, dash == std::string_view::npos ? dash : dash - start));
    if (dash == std::string_view::npos) return parts;
    start = dash + 1;
  }
}

}  // namespace

SearchTerms search_terms(std::string_view lang, std::string_view query) {
  SearchTerms terms;
  terms.lowered = unicode_lower(query);
  terms.phrase = utils::escape_fts_string(query);
  terms.prefix = terms.phrase + "*";
  terms.langs = split_key(lang);
  return terms;
}

std::string search_sql(std::size_t lang_count) {
  std::string sql = kMatched;
  std::size_t next = 4;
  if (lang_count == 1) {
    sql += "WHERE entries.lang = ?4";
    next = 5;
  } else {
    sql += "WHERE entries.lang IN (";
    for (std::size_t i = 0; i < lang_count; ++i, ++next) {
      sql += (i == 0 ? "?" : ", ?") + std::to_string(next);
    }
    sql += ")";
  }
  sql += kOrder;
  sql += " LIMIT ?" + std::to_string(next) + " OFFSET ?" + std::to_string(next + 1);
  return sql;
}

common::Result<sqlite::pagination::Page<ZariEntry>> paginate_entries_on(
    sqlite::Connection& connection, std::string_view lang, std::string_view query,
    std::optional<std::int32_t> page, std::optional<std::int32_t> per_page) {
  SearchTerms terms = search_terms(lang, query);
  sqlite::pagination::Paginated paging = sqlite::pagination::Paginated::of({}, page, per_page);
  // One row beyond the page tells whether a further page exists.
  const std::int64_t limit = std::int64_t{paging.per_page} + 1;

  NEMLO_TRY_ASSIGN(sqlite::Statement statement, connection.prepare(search_sql(terms.langs.size())));
  statement.bind(1, terms.lowered).bind(2, terms.prefix).bind(3, terms.phrase);
  int index = 3;
  for (const std::string& code : terms.langs) statement.bind(++index, code);
  statement.bind(index + 1, limit).bind(index + 2, paging.offset);
  NEMLO_TRY_ASSIGN(std::vector<Entry> rows, statement.query_all(read_entry_row_by_name));

  sqlite::pagination::Page<Entry> found = paging.page_from(std::move(rows));
  NEMLO_TRY_ASSIGN(std::vector<ZariEntry> views, load_zari_entries(connection, found.entries));
  return sqlite::pagination::Page<ZariEntry>{std::move(views), found.next_page};
}

common::Result<sqlite::pagination::Page<ZariEntry>> paginate_entries(
    const sqlite::DbPool& pool, std::string_view lang, std::string_view query,
    std::optional<std::int32_t> page, std::optional<std::int32_t> per_page) {
  NEMLO_TRY_ASSIGN(sqlite::PooledConnection connection, pool->get());
  return paginate_entries_on(connection, lang, query, page, per_page);
}

}  // namespace zari::dict

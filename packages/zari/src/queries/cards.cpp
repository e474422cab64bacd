// The statements on `cards` (C1 to C18) and the operations built of several of them.
//
// Invariants: every value is bound; the only composed texts are column lists, placeholders and the
// fixed conditions, nested pairwise from the left; optional columns without a value are left out
// of C10's column list and of C15's SET list; updates are followed by C2 on the same connection,
// except through CardWriter, which reads nothing back.
#include "zari/queries/cards.h"

#include <fmt/format.h>

#include <array>
#include <iterator>
#include <type_traits>
#include <utility>

#include "queries/sql.h"
#include "zari/db.h"
#include "zari/queries/reviews.h"
#include "zari/utils.h"

namespace zari::queries::cards {
namespace {

using models::card::accepted_answers_from_db;
using models::card::accepted_answers_to_db;
using models::card::card_status_from_db;
using sql::Param;
using sql::Query;

// The index of a name in this array is the card's column number throughout the file: read_card_at,
// kInOrder and kViewPositions all count by it. A new column needs a matching entry in those and in
// column_values, and the array size 18 appears in each position table.
constexpr std::array<std::string_view, 18> kColumns{"id",
                                                    "user_id",
                                                    "entry_id",
                                                    "target_lang",
                                                    "next_review_at",
                                                    "inserted_at",
                                                    "updated_at",
                                                    "deleted_at",
                                                    "synced_at",
                                                    "notes",
                                                    "original_url",
                                                    "original_page_title",
                                                    "original_sentence",
                                                    "stability",
                                                    "difficulty",
                                                    "last_reviewed_at",
                                                    "status",
                                                    "accepted_answers"};

// With `qualified` the text starts "`cards`.`id`, `cards`.`user_id`", which stays unambiguous in a
// join; without it, "`id`, `user_id`", as insert_card uses after RETURNING.
std::string join_columns(bool qualified) {
  std::string out;
  for (std::string_view column : kColumns) {
    if (!out.empty()) out += ", ";
    out += qualified ? fmt::format("`cards`.`{}`", column) : fmt::format("`{}`", column);
  }
  return out;
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid and later queries skip the formatting.
const std::string& qualified_columns() {
  static const std::string columns = join_columns(true);
  return columns;
}

const std::string& select_cards() {
  static const std::string text = "SELECT " + qualified_columns() + " FROM `cards`";
  return text;
}

// The text holds placeholders only, so the caller must bind `conditions.params()` from the same
// object, in the same order.
std::string select_where(const sql::Conditions& conditions) {
  return select_cards() + " WHERE " + conditions.text();
}

// The columns of a card, each with its value, in table order; an absent optional has no value.
std::vector<std::pair<std::string_view, std::optional<Param>>> column_values(const Card& card) {
  // An empty result means "leave the column out of the statement", which differs from a parameter
  // that binds NULL. The insert and overwrite builders test for it before they add a column.
  auto present = [](const auto& value) -> std::optional<Param> {
    if (!value) return std::nullopt;
    return sql::param(*value);
  };
  return {
      {"id", sql::param(card.id)},
      {"user_id", present(card.user_id)},
      {"entry_id", sql::param(card.entry_id)},
      {"target_lang", sql::param(card.target_lang)},
      {"next_review_at", present(card.next_review_at)},
      {"inserted_at", sql::param(card.inserted_at)},
      {"updated_at", sql::param(card.updated_at)},
      {"deleted_at", present(card.deleted_at)},
      {"synced_at", present(card.synced_at)},
      {"notes", present(card.notes)},
      {"original_url", present(card.original_url)},
      {"original_page_title", present(card.original_page_title)},
      {"original_sentence", present(card.original_sentence)},
      {"stability", present(card.stability)},
      {"difficulty", present(card.difficulty)},
      {"last_reviewed_at", present(card.last_reviewed_at)},
      {"status", Param{std::string(models::card::to_text(card.status))}},
      {"accepted_answers", Param{accepted_answers_to_db(card.accepted_answers)}},
  };
}

// Reads a card, or a card's view, whose columns sit at `at` (in kColumns' order) of the row. A
// view has neither `user_id` nor `deleted_at`: their positions are not read.
template <class Target>
common::Result<Target> read_card_at(const sqlite::Row& row, const std::array<int, 18>& at) {
  // The tests on this constant must be `if constexpr`: for a view the discarded branches are not
  // instantiated, while a plain `if` would still have to compile against members the view lacks.
  constexpr bool kWholeCard = std::is_same_v<Target, Card>;
  Target card;
  NEMLO_TRY_ASSIGN(card.id, sql::required_text(row, at[0]));
  if constexpr (kWholeCard) card.user_id = row.optional_text(at[1]);
  NEMLO_TRY_ASSIGN(card.entry_id, sql::required_text(row, at[2]));
  NEMLO_TRY_ASSIGN(card.target_lang, sql::required_text(row, at[3]));
  NEMLO_TRY_ASSIGN(card.next_review_at, row.optional_time(at[4]));
  NEMLO_TRY_ASSIGN(card.inserted_at, sql::required_time(row, at[5]));
  NEMLO_TRY_ASSIGN(card.updated_at, sql::required_time(row, at[6]));
  if constexpr (kWholeCard) {
    NEMLO_TRY_ASSIGN(card.deleted_at, row.optional_time(at[7]));
  }
  NEMLO_TRY_ASSIGN(card.synced_at, row.optional_time(at[8]));
  card.notes = row.optional_text(at[9]);
  card.original_url = row.optional_text(at[10]);
  card.original_page_title = row.optional_text(at[11]);
  card.original_sentence = row.optional_text(at[12]);
  card.stability = row.optional_real(at[13]);
  card.difficulty = row.optional_real(at[14]);
  NEMLO_TRY_ASSIGN(card.last_reviewed_at, row.optional_time(at[15]));
  // Status and answers are stored as text and converted after reading. A text that the converter
  // rejects fails the whole read, so one such row makes its query return an error instead of a
  // partial card.
  NEMLO_TRY_ASSIGN(std::string status, sql::required_text(row, at[16]));
  NEMLO_TRY_ASSIGN(card.status, card_status_from_db(status));
  NEMLO_TRY_ASSIGN(std::string answers, sql::required_text(row, at[17]));
  NEMLO_TRY_ASSIGN(card.accepted_answers, accepted_answers_from_db(answers));
  return card;
}

// The columns of a card's view: every column but `user_id` and `deleted_at`, and where each of
// kColumns sits among them (-1: not selected).
constexpr std::array<int, 18> kViewPositions{0, -1, 1, 2,  3,  4,  5,  -1, 6,
                                             7, 8,  9, 10, 11, 12, 13, 14, 15};

// The loop numbers the selected columns in the order it appends them, and kViewPositions must
// agree. `entry_id` is 2 in kColumns but 1 in the view, since `user_id` is skipped; after
// `deleted_at` is skipped too, `synced_at` moves from 8 to 6 and `accepted_answers` from 17 to 15.
const std::string& select_views() {
  static const std::string text = [] {
    std::string columns;
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
      if (kViewPositions[i] < 0) continue;
      if (!columns.empty()) columns += ", ";
      columns += fmt::format("`cards`.`{}`", kColumns[i]);
    }
    return "SELECT " + columns + " FROM `cards`";
  }();
  return text;
}

// `order_by` goes into the statement as text, not as a bound value, so callers must pass a fixed
// expression. Left empty, the rows come in whatever order SQLite produces them.
common::Result<std::vector<Card>> query_cards(sqlite::Connection& connection,
                                              const sql::Conditions& conditions,
                                              std::string_view order_by = {}) {
  Query query{select_where(conditions), conditions.params()};
  if (!order_by.empty()) query.sql += fmt::format(" ORDER BY {}", order_by);
  return sql::query_all(connection, query, read_card);
}

// Runs an UPDATE of one card, then the re-read that is the operation's result.
common::Result<Card> update_and_reread(sqlite::Connection& connection, const Query& update,
                                       std::string_view id) {
  // A failed update returns here, before the read. An update that matches no row is not a failure
  // in SQLite; it shows up as the re-read's not-found error.
  NEMLO_TRY(sql::run(connection, update));
  return reread_card(connection, id);
}

// The id is appended last because its placeholder comes after those of the SET list. For
// update_notes the three assignments take parameters 1 to 3 and the id becomes the fourth.
// `assignments` must therefore hold exactly one placeholder per entry in `params`.
Query update_query(std::string_view assignments, std::vector<Param> params, std::string_view id) {
  params.emplace_back(std::string(id));
  return Query{fmt::format("UPDATE `cards` SET {} WHERE (`cards`.`id` = ?)", assignments),
               std::move(params)};
}

sql::Conditions live_owned(const Owner& owner) {
  sql::Conditions conditions;
  conditions.add("(`cards`.`deleted_at` IS NULL)");
  sql::add_owner(conditions, "`cards`.`user_id`", owner);
  return conditions;
}

std::string status_text(CardStatus status) {
  return std::string(models::card::to_text(status));
}

// The id breaks ties between cards inserted at the same time. Without it their relative order
// could change from one page query to the next, and a card could show up twice or be skipped. The
// leading space lets the text be appended straight after a condition.
constexpr std::string_view kNewestFirst = " ORDER BY `cards`.`inserted_at` DESC, `cards`.`id` DESC";

}  // namespace

// Valid only for rows whose first 18 columns follow kColumns, such as those from select_cards or
// from insert_card's RETURNING list. For other layouts use read_card_by_name.
common::Result<Card> read_card(const sqlite::Row& row) {
  static constexpr std::array<int, 18> kInOrder{0, 1,  2,  3,  4,  5,  6,  7,  8,
                                                9, 10, 11, 12, 13, 14, 15, 16, 17};
  return read_card_at<Card>(row, kInOrder);
}

// Finds the position of every card column by its name and then reads as usual, so extra columns
// and a different order do no harm. The search runs again for each row, which costs more than
// read_card's fixed positions.
common::Result<Card> read_card_by_name(const sqlite::Row& row) {
  std::array<int, 18> at{};
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    int found = -1;
    // The scan stops at the first match, so when two result columns share a name the leftmost one
    // is used.
    for (int column = 0; column < row.column_count() && found < 0; ++column) {
      if (row.column_name(column) == kColumns[i]) found = column;
    }
    // A missing column ends the read with its name in the error; otherwise `at` would keep its
    // initial 0 for it and the id would be read in its place.
    if (found < 0) {
      return common::Error(fmt::format("Column `{}` was not present in query", kColumns[i]));
    }
    at[i] = found;
  }
  return read_card_at<Card>(row, at);
}

// Soft-deleted cards are found too, as there is no condition on `deleted_at`. An unknown id gives
// a not-found error.
common::Result<Card> card_by_id(sqlite::Connection& connection, std::string_view id) {
  return connection.query_one(select_cards() + " WHERE (`cards`.`id` = ?) LIMIT ?", read_card, id,
                              std::int64_t{1});
}

// It runs on the connection that made the change, so inside an open transaction it already sees
// the uncommitted row. It does not filter on `deleted_at`, which lets soft_delete return the card
// it has just marked.
common::Result<Card> reread_card(sqlite::Connection& connection, std::string_view id) {
  return connection.query_one(select_cards() + " WHERE (`cards`.`id` = ?)", read_card, id);
}

// The result is in no promised order and does not line up with `ids`: an id without a row is
// simply absent. Within one run a repeated id yields its card once, but the same id in two runs
// yields it twice.
common::Result<std::vector<Card>> cards_by_ids(sqlite::Connection& connection,
                                               const std::vector<std::string>& ids) {
  std::vector<Card> found;
  // Each run becomes a statement of its own, because SQLite limits how many parameters one
  // statement may bind. The placeholder count, `last - first`, has to equal the number of values
  // copied from that range. An error in one run drops the cards gathered so far and is returned.
  NEMLO_TRY(sql::for_each_in_list_run(ids, [&](auto first, auto last) -> common::Status {
    sql::Conditions conditions;
    conditions.add(
        fmt::format("({})", sql::in_list("`cards`.`id`", static_cast<std::size_t>(last - first))),
        std::vector<Param>(first, last));
    NEMLO_TRY_ASSIGN(std::vector<Card> run, query_cards(connection, conditions));
    std::move(run.begin(), run.end(), std::back_inserter(found));
    return common::ok();
  }));
  return found;
}

// Soft-deleted cards are included, since `deleted_at` is not tested; that is how a deletion
// reaches the push. A card leaves this set once mark_synced gives it a `synced_at`.
common::Result<std::vector<Card>> cards_to_push(sqlite::Connection& connection,
                                                const std::optional<std::string>& user_id) {
  // Without an account the user id binds as NULL, and `= NULL` matches no row: guest cards are
  // never pushed.
  sql::Conditions conditions;
  conditions.add("(`cards`.`user_id` = ?)", {sql::param(user_id)});
  conditions.add("(`cards`.`synced_at` IS NULL)");
  return query_cards(connection, conditions);
}

common::Result<std::vector<Card>> live_cards_of_entry(sqlite::Connection& connection,
                                                      const Owner& owner,
                                                      std::string_view entry_id) {
  sql::Conditions conditions;
  sql::add_owner(conditions, "`cards`.`user_id`", owner);
  conditions.add("(`cards`.`entry_id` = ?)", {std::string(entry_id)});
  conditions.add("(`cards`.`deleted_at` IS NULL)");
  return query_cards(connection, conditions);
}

// The same selection as live_cards_of_entry for many entries. Cards of different entries come
// mixed in one vector, so a caller that needs them by entry must group them on `entry_id`.
common::Result<std::vector<Card>> live_cards_of_entries(sqlite::Connection& connection,
                                                        const Owner& owner,
                                                        const std::vector<std::string>& entry_ids) {
  std::vector<Card> found;
  NEMLO_TRY(sql::for_each_in_list_run(entry_ids, [&](auto first, auto last) -> common::Status {
    // Conditions are built afresh for each run: the owner has to be bound again in every
    // statement, and its parameter must precede the run's ids as it does in the text.
    sql::Conditions conditions;
    sql::add_owner(conditions, "`cards`.`user_id`", owner);
    conditions.add(fmt::format("({})", sql::in_list("`cards`.`entry_id`",
                                                    static_cast<std::size_t>(last - first))),
                   std::vector<Param>(first, last));
    conditions.add("(`cards`.`deleted_at` IS NULL)");
    NEMLO_TRY_ASSIGN(std::vector<Card> run, query_cards(connection, conditions));
    std::move(run.begin(), run.end(), std::back_inserter(found));
    return common::ok();
  }));
  return found;
}

namespace {

// Both due queries take their conditions from here, so for the same owner and cutoff they select
// the same cards and differ only in columns and order.
sql::Conditions due_learning(const Owner& owner, common::Time cutoff) {
  sql::Conditions conditions;
  // Nearly every card of a device has one owner, so the user index selects nothing and costs a
  // table seek per card; the unary plus makes SQLite read the table straight through instead.
  sql::add_owner(conditions, "+`cards`.`user_id`", owner);
  conditions.add("(`cards`.`deleted_at` IS NULL)");
  // Cards in other states are left out even when they carry a review time that has passed.
  conditions.add("(`cards`.`status` = ?)", {status_text(CardStatus::Learning)});
  conditions.add("(`cards`.`next_review_at` IS NOT NULL)");
  // The column's declared type gives it numeric affinity, which SQLite would try on the bound
  // text for every row; both sides are stored as text, so the plain comparison is the same.
  conditions.add("(+`cards`.`next_review_at` <= ?)", {sql::param(cutoff)});
  return conditions;
}

}  // namespace

// The longest overdue card comes first. The cutoff is inclusive: a card whose review time equals
// it is already due.
common::Result<std::vector<Card>> due_learning_cards(sqlite::Connection& connection,
                                                     const Owner& owner, common::Time cutoff) {
  return query_cards(connection, due_learning(owner, cutoff), "`cards`.`next_review_at`");
}

// Saves both the sort and the two columns a view does not have. The caller must order the cards
// itself if it depends on review time.
common::Result<std::vector<ZariCard>> due_learning_views_unordered(sqlite::Connection& connection,
                                                                   const Owner& owner,
                                                                   common::Time cutoff) {
  const sql::Conditions conditions = due_learning(owner, cutoff);
  const Query query{select_views() + " WHERE " + conditions.text(), conditions.params()};
  // read_card would misread these rows, as the view has 16 columns with shifted positions;
  // kViewPositions belongs to select_views and to no other column list.
  return sql::query_all(connection, query, [](const sqlite::Row& row) {
    return read_card_at<ZariCard>(row, kViewPositions);
  });
}

// Lists the owner's live cards, newest first. Without a status, cards in every state are listed.
common::Result<Page<Card>> card_page(sqlite::Connection& connection, const Owner& owner,
                                     std::optional<CardStatus> status,
                                     std::optional<std::int32_t> page,
                                     std::optional<std::int32_t> per_page) {
  sql::Conditions conditions = live_owned(owner);
  if (status) conditions.add("(`cards`.`status` = ?)", {status_text(*status)});
  Query query{select_where(conditions) + std::string(kNewestFirst), conditions.params()};
  return sqlite::pagination::Paginated::of(std::move(query), page, per_page)
      .get_results(connection, read_card);
}

common::Result<Page<Card>> search_card_page(sqlite::Connection& connection, std::string_view text,
                                            const Owner& owner, std::optional<CardStatus> status,
                                            std::optional<std::int32_t> page,
                                            std::optional<std::int32_t> per_page) {
  // The search text is one bound FTS5 phrase; the asterisk makes its last word a prefix.
  Query query;
  // The full-text index knows entries by rowid, while cards refer to them by uuid, so the match
  // goes from `entries_fts.rowid` to `entries.id` and from there to `entries.uuid`, which is
  // joined to `cards.entry_id`. The row carries `entry_uuid` beside the card's columns;
  // read_card_by_name passes over it.
  query.sql =
      "WITH `matched_entries` AS (SELECT `entries`.`uuid` AS `entry_uuid` FROM `entries_fts` "
      "JOIN `entries` ON `entries`.`id` = `entries_fts`.`rowid` "
      "WHERE `entries_fts`.`headword` MATCH ?) SELECT " +
      qualified_columns() +
      ", `matched_entries`.`entry_uuid` FROM `cards` JOIN `matched_entries` ON "
      "`cards`.`entry_id` = `matched_entries`.`entry_uuid` WHERE `cards`.`deleted_at` IS NULL";
  // Parameters must be added in the order their placeholders appear in the text: the search phrase
  // first, then the owner, then the status. With no owner the status moves up from third to
  // second, which works because text and value are added together.
  query.params.emplace_back(utils::escape_fts_string(text) + "*");
  if (owner) {
    query.sql += " AND `cards`.`user_id` = ?";
    query.params.emplace_back(*owner);
  } else {
    // Guest cards need IS NULL and bind nothing; comparing with a bound NULL would match no row.
    query.sql += " AND `cards`.`user_id` IS NULL";
  }
  if (status) {
    query.sql += " AND `cards`.`status` = ?";
    query.params.emplace_back(status_text(*status));
  }
  // The sort comes after the optional filters because SQL takes ORDER BY behind the complete WHERE
  // clause.
  query.sql += kNewestFirst;
  return sqlite::pagination::Paginated::of(std::move(query), page, per_page)
      .get_results(connection, read_card_by_name);
}

// An absent search and an empty one both give the plain list. A search of a single space is not
// empty and goes to the full-text query.
common::Result<Page<Card>> paginate_cards(sqlite::Connection& connection, const Owner& owner,
                                          const std::optional<std::string>& search,
                                          std::optional<CardStatus> status,
                                          std::optional<std::int32_t> page,
                                          std::optional<std::int32_t> per_page) {
  if (!search || search->empty()) return card_page(connection, owner, status, page, per_page);
  return search_card_page(connection, *search, owner, status, page, per_page);
}

namespace {

// C10's text and values: the columns that hold a value, in table order.
Query insert_query(const Card& card) {
  Query query;
  std::string columns;
  std::string placeholders;
  // column_values returns a temporary that the loop keeps alive to its end, so the values can be
  // moved out of it without touching `card`.
  for (auto& [column, value] : column_values(card)) {
    // Columns, placeholders and parameters grow together after this test, which keeps them the
    // same length. A card without notes yields a statement that does not mention `notes`, and the
    // table's own default applies.
    if (!value) continue;
    if (!columns.empty()) {
      columns += ", ";
      placeholders += ", ";
    }
    columns += fmt::format("`{}`", column);
    placeholders += '?';
    query.params.push_back(std::move(*value));
  }
  query.sql = fmt::format("INSERT INTO `cards` ({}) VALUES ({})", columns, placeholders);
  return query;
}

// C15's text and values: every column but `id` that holds a value.
Query overwrite_query(const Card& card) {
  std::string assignments;
  std::vector<Param> params;
  for (auto& [column, value] : column_values(card)) {
    // The id serves as the key in the WHERE clause that update_query adds, so it is not assigned.
    // A column for which the card has no value is not set to NULL; the row keeps what it had.
    if (column == "id" || !value) continue;
    if (!assignments.empty()) assignments += ", ";
    assignments += fmt::format("`{}` = ?", column);
    params.push_back(std::move(*value));
  }
  return update_query(assignments, std::move(params), card.id);
}

}  // namespace

// RETURNING hands back the stored row from the insert itself, so no second query is needed and
// columns left out of the insert come back with what the table gave them.
common::Result<Card> insert_card(sqlite::Connection& connection, const Card& card) {
  Query query = insert_query(card);
  static const std::string returning = join_columns(false);
  query.sql += fmt::format(" RETURNING {}", returning);
  // The number of parameters depends on which optionals the card holds, so the statement is
  // prepared and bound from a vector here instead of through query_one's fixed argument list.
  NEMLO_TRY_ASSIGN(sqlite::Statement statement, connection.prepare(query.sql));
  sqlite::pagination::bind_params(statement, query.params);
  return statement.query_one(read_card);
}

// Statements are kept by their SQL text. Cards that have the same optional columns filled produce
// the same text and share one prepared statement; a different combination is prepared once and
// added. This pays off when many cards are written through one writer.
common::Status CardWriter::run(const std::string& sql, const std::vector<Param>& params) {
  auto form = prepared_.find(sql);
  if (form == prepared_.end()) {
    // A failed prepare returns before anything is stored, so the map holds only usable statements.
    NEMLO_TRY_ASSIGN(sqlite::Statement statement, connection_.prepare(sql));
    form = prepared_.emplace(sql, std::move(statement)).first;
  }
  // SQLite refuses to bind to a statement that has been stepped and not reset. The reset also
  // clears up after an earlier run that ended in an error.
  form->second.reset();
  // Equal text means an equal number of placeholders, so every value of the previous card is
  // replaced.
  sqlite::pagination::bind_params(form->second, params);
  NEMLO_TRY(form->second.run());
  return common::ok();
}

// Success means the statement ran; the stored row is not returned, unlike with insert_card.
common::Status CardWriter::insert(const Card& card) {
  const Query query = insert_query(card);
  return run(query.sql, query.params);
}

// An id with no row also counts as success, because nothing is read back. Use overwrite_card where
// a missing card must be reported.
common::Status CardWriter::overwrite(const Card& card) {
  const Query query = overwrite_query(card);
  return run(query.sql, query.params);
}

// The `synced_at` of the changeset decides whether the card is waiting to be pushed: if it binds
// NULL, cards_to_push picks up an account's card again.
common::Result<Card> update_notes(sqlite::Connection& connection,
                                  const models::card::UpdateCardChangeset& change) {
  return update_and_reread(connection,
                           update_query("`notes` = ?, `synced_at` = ?, `updated_at` = ?",
                                        {sql::param(change.notes), sql::param(change.synced_at),
                                         sql::param(change.updated_at)},
                                        change.id),
                           change.id);
}

// The review time is written together with the status, so the changeset must carry the one that
// fits the new state. A learning card left without it is not found by the due queries.
common::Result<Card> update_status(sqlite::Connection& connection,
                                   const models::card::CardStatusChangeset& change) {
  return update_and_reread(
      connection,
      update_query("`status` = ?, `next_review_at` = ?, `updated_at` = ?, `synced_at` = ?",
                   {status_text(change.status), sql::param(change.next_review_at),
                    sql::param(change.updated_at), sql::param(change.synced_at)},
                   change.id),
      change.id);
}

// Writes the new schedule and memory values in one statement, so a reader does not see a new
// review time beside an old stability. It does not record the review; grade_with_review does both.
common::Result<Card> grade(sqlite::Connection& connection,
                           const models::card::GradeCardChangeset& change) {
  return update_and_reread(
      connection,
      update_query("`status` = ?, `next_review_at` = ?, `stability` = ?, `difficulty` = ?, "
                   "`last_reviewed_at` = ?, `updated_at` = ?, `synced_at` = ?",
                   {status_text(change.status), sql::param(change.next_review_at),
                    sql::param(change.stability), sql::param(change.difficulty),
                    sql::param(change.last_reviewed_at), sql::param(change.updated_at),
                    sql::param(change.synced_at)},
                   change.id),
      change.id);
}

// The row stays in the table with its deletion time, which hides it from the live, due and page
// queries but still lets cards_to_push find it. hard_delete removes the row.
common::Result<Card> soft_delete(sqlite::Connection& connection,
                                 const models::card::DeleteCardChangeset& change) {
  return update_and_reread(
      connection,
      update_query("`synced_at` = ?, `deleted_at` = ?",
                   {sql::param(change.synced_at), sql::param(change.deleted_at)}, change.id),
      change.id);
}

// Has CardWriter::overwrite's effect on the row, but an unknown id comes back as a not-found error
// and success returns the card as stored.
common::Result<Card> overwrite_card(sqlite::Connection& connection, const Card& card) {
  return update_and_reread(connection, overwrite_query(card), card.id);
}

// The time match covers edits made while a push was under way. Say a card was pushed with
// `updated_at` 10:00 and an edit moved it to 10:05: no row matches, `synced_at` stays as the edit
// left it, and the newer text is not marked as sent. Matching no row is still a success, so the
// caller cannot tell the two cases apart.
common::Status mark_synced(sqlite::Connection& connection, std::string_view id,
                           common::Time pushed_updated_at, common::Time synced_at) {
  NEMLO_TRY(
      connection.run("UPDATE `cards` SET `synced_at` = ? WHERE ((`cards`.`id` = ?) AND "
                     "(`cards`.`updated_at` = ?))",
                     synced_at, id, pushed_updated_at));
  return common::ok();
}

// Takes every card without a user, soft-deleted ones included, and leaves cards that already have
// one alone. A second call finds nothing to change and succeeds.
common::Status adopt_guest_cards(sqlite::Connection& connection, std::string_view user_id) {
  NEMLO_TRY(connection.run("UPDATE `cards` SET `user_id` = ? WHERE (`cards`.`user_id` IS NULL)",
                           user_id));
  return common::ok();
}

// Nothing is left for cards_to_push to report, so the deletion itself is not passed on. An unknown
// id succeeds.
common::Status hard_delete(sqlite::Connection& connection, std::string_view id) {
  NEMLO_TRY(connection.run("DELETE FROM `cards` WHERE (`cards`.`id` = ?)", id));
  return common::ok();
}

// The card's new schedule and the review that led to it are written in one transaction, so neither
// is stored without the other.
common::Result<Card> grade_with_review(sqlite::Connection& connection,
                                       const models::card::GradeCardChangeset& change,
                                       const models::review::Review& review) {
  return sqlite::with_transaction_on(connection, db::kUserSchema,
                                     [&](sqlite::Connection& db) -> common::Result<Card> {
                                       // Grading comes first: for an unknown card the re-read
                                       // fails and the function returns before a review is
                                       // inserted. Both calls must use `db`, the connection the
                                       // transaction runs on.
                                       NEMLO_TRY_ASSIGN(Card graded, grade(db, change));
                                       NEMLO_TRY(reviews::insert_review(db, review));
                                       return graded;
                                     });
}

// One transaction covers both tables; without it a failure after the first step would leave the
// cards with the account and their reviews still with the guest.
common::Status adopt_guest_data(sqlite::Connection& connection, std::string_view user_id) {
  return sqlite::with_transaction_on(connection, db::kUserSchema,
                                     [&](sqlite::Connection& db) -> common::Status {
                                       NEMLO_TRY(adopt_guest_cards(db, user_id));
                                       return reviews::adopt_guest_reviews(db, user_id);
                                     });
}

}  // namespace zari::queries::cards

// The statements on `event_spool`.
//
// Invariants: ids only grow (AUTOINCREMENT), so a flush bound read once and the id of the last
// sent row delimit exactly what a flush reads and deletes; the trim is the one fixed text with a
// number in it and binds nothing.
#include "zari/queries/event_spool.h"

#include "queries/sql.h"

namespace zari::queries::event_spool {

common::Result<SpooledEvent> read_spooled_event(const sqlite::Row& row) {
  SpooledEvent event;
  NEMLO_TRY_ASSIGN(event.id, sql::required_int32(row, 0));
  NEMLO_TRY_ASSIGN(event.name, sql::required_text(row, 1));
  NEMLO_TRY_ASSIGN(event.occurred_at, sql::required_time(row, 2));
  NEMLO_TRY_ASSIGN(event.props, sql::required_text(row, 3));
  return event;
}

common::Status append(sqlite::Connection& connection, std::string_view name,
                      common::Time occurred_at, std::string_view props) {
  NEMLO_TRY(
      connection.run("INSERT INTO `event_spool` (`name`, `occurred_at`, `props`) VALUES (?, ?, ?)",
                     name, occurred_at, props));
  return common::ok();
}

common::Result<std::optional<std::int64_t>> highest_id(sqlite::Connection& connection) {
  return connection.query_one(
      "SELECT max(`id`) FROM `event_spool` LIMIT ?",
      [](const sqlite::Row& row) { return row.optional_int64(0); }, std::int64_t{1});
}

common::Status trim(sqlite::Connection& connection) {
  return connection.execute(
      "DELETE FROM `event_spool` WHERE `id` <= (SELECT max(`id`) - 5000 FROM `event_spool`)");
}

common::Result<std::vector<SpooledEvent>> batch(sqlite::Connection& connection,
                                                std::int64_t bound) {
  return connection.query_all(
      "SELECT `id`, `name`, `occurred_at`, `props` FROM `event_spool` WHERE `id` <= ? "
      "ORDER BY `id` ASC LIMIT ?",
      read_spooled_event, bound, kBatchSize);
}

common::Status delete_through(sqlite::Connection& connection, std::int64_t last_sent_id) {
  NEMLO_TRY(connection.run("DELETE FROM `event_spool` WHERE `id` <= ?", last_sent_id));
  return common::ok();
}

}  // namespace zari::queries::event_spool

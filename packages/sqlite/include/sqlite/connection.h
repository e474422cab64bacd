// One SQLite connection, its prepared statements and transactions.
//
// Connection owns a sqlite3 handle; Statement owns a sqlite3_stmt. Both are move-only RAII types. A
// connection and its statements are used by one thread at a time (the pool hands a connection to
// one caller at a time); they may move between threads.
//
// Every failure is a common::Error whose root link carries a DbErrorCode detail and whose message
// holds SQLite's text and the operation that failed. Bound values, statement texts and keys never
// appear in an error.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"
#include "common/time.h"

namespace sqlite {

// The SQLite result code of a failed call, found with error.find<DbErrorCode>().
struct DbErrorCode {
  int code;      // primary result code (SQLITE_CONSTRAINT, SQLITE_BUSY, ...)
  int extended;  // extended result code (SQLITE_CONSTRAINT_UNIQUE, ...)
};

// The error of a failed call on `db` (may be null), for the named operation.
common::Error db_error(sqlite3* db, int code, std::string_view operation);
// The primary SQLite code an error carries, or SQLITE_OK when it carries none.
int error_code(const common::Error& error);

// Tag for binding SQL NULL.
struct Null {};
inline constexpr Null null{};

// Read access to the current row of a stepped statement. Columns count from 0.
class Row {
 public:
  explicit Row(sqlite3_stmt* statement) : statement_(statement) {}

  int column_count() const;
  std::string_view column_name(int column) const;
  bool is_null(int column) const;

  // Text of the column; NULL reads as the empty text.
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  // The column's text where SQLite holds it, or nothing for NULL: valid until the next step or
  // another read of the same column. One read where a NULL test and the text would be three.
  std::optional<std::string_view> optional_text_view(int column) const;
  // Integer of the column; NULL reads as 0.
  std::int64_t int64(int column) const;
  std::optional<std::int64_t> optional_int64(int column) const;
  std::int32_t int32(int column) const { return static_cast<std::int32_t>(int64(column)); }
  std::optional<std::int32_t> optional_int32(int column) const;
  // Any non-zero integer is true.
  bool boolean(int column) const { return int64(column) != 0; }
  double real(int column) const;
  std::optional<double> optional_real(int column) const;
  common::Bytes blob(int column) const;
  std::optional<common::Bytes> optional_blob(int column) const;
  // A time stored as database text (common::parse_db_time); fails with "Invalid datetime {}".
  common::Result<common::Time> time(int column) const;
  common::Result<std::optional<common::Time>> optional_time(int column) const;

 private:
  sqlite3_stmt* statement_;
};

namespace detail {
template <class R>
struct MapperResult {
  using type = R;
};
template <class T>
struct MapperResult<common::Result<T>> {
  using type = T;
};
template <class F>
using mapped_t = typename MapperResult<std::invoke_result_t<F&, const Row&>>::type;

template <class F>
common::Result<mapped_t<F>> map_row(F& mapper, const Row& row) {
  return mapper(row);
}
}  // namespace detail

// One prepared statement. Binding records the first failure, which the next step() returns, so
// that binds chain: statement.bind(1, id).bind(2, name).
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds parameter `index` (from 1).
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::optional<std::int64_t> value);
  Statement& bind(int index, double value);
  Statement& bind(int index, std::optional<double> value);
  Statement& bind(int index, common::ByteView blob);
  Statement& bind(int index, const common::Bytes& blob) {
    return bind(index, common::ByteView(blob));
  }
  Statement& bind(int index, Null);
  // A time is bound as its database text (common::format_db_time).
  Statement& bind(int index, common::Time time);
  Statement& bind(int index, const std::optional<common::Time>& time);
  Statement& bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                          !std::is_same_v<I, std::int64_t>,
                                      int> = 0>
  Statement& bind(int index, I value) {
    return bind(index, static_cast<std::int64_t>(value));
  }
  template <class I,
            std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, std::int64_t>, int> = 0>
  Statement& bind(int index, std::optional<I> value) {
    return bind(index, value ? std::optional<std::int64_t>(*value) : std::nullopt);
  }
  // Binds every argument in order, from parameter 1.
  template <class... Args>
  Statement& bind_all(const Args&... args) {
    int index = 0;
    (bind(++index, args), ...);
    return *this;
  }

  // Runs to the next row: true when a row is available (read it with row()), false when done.
  common::Result<bool> step();
  // The current row; valid after step() gave true, until the next step() or reset().
  Row row() const { return Row(statement_); }
  // Runs the statement to its end, ignoring rows; the number of rows it changed.
  common::Result<std::int64_t> run();
  // Makes the statement ready to run again; bindings stay unless clear_bindings() is called.
  void reset();
  void clear_bindings();

  // The first row mapped, or common::not_found() ("Record not found") when there is none.
  template <class F>
  common::Result<detail::mapped_t<F>> query_one(F mapper) {
    NEMLO_TRY_ASSIGN(bool has_row, step());
    if (!has_row) return common::not_found();
    return detail::map_row(mapper, row());
  }
  // The first row mapped, or nothing.
  template <class F>
  common::Result<std::optional<detail::mapped_t<F>>> query_optional(F mapper) {
    NEMLO_TRY_ASSIGN(bool has_row, step());
    if (!has_row) return std::optional<detail::mapped_t<F>>();
    NEMLO_TRY_ASSIGN(auto value, detail::map_row(mapper, row()));
    return std::optional<detail::mapped_t<F>>(std::move(value));
  }
  // Every row mapped, in order.
  template <class F>
  common::Result<std::vector<detail::mapped_t<F>>> query_all(F mapper) {
    std::vector<detail::mapped_t<F>> rows;
    while (true) {
      NEMLO_TRY_ASSIGN(bool has_row, step());
      if (!has_row) return rows;
      // Moved straight from the mapper's result into the list: a row can be a large record.
      auto mapped = detail::map_row(mapper, row());
      if (!mapped.ok()) return std::move(mapped).error();
      rows.push_back(std::move(mapped).value());
    }
  }

  sqlite3_stmt* handle() const { return statement_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* statement, sqlite3* db) : statement_(statement), db_(db) {}
  Statement& note_bind(int rc, int index);

  sqlite3_stmt* statement_ = nullptr;
  sqlite3* db_ = nullptr;
  std::optional<common::Error> bind_error_;
};

// How Connection::open opens a plain (unencrypted) file.
enum class OpenMode {
  kReadWriteCreate,  // created when missing
  kReadWrite,
  kReadOnly,
};

// One open database connection.
class Connection {
 public:
  // Opens a plain SQLite file with the default VFS (tools, tests, unencrypted artifacts).
  static common::Result<Connection> open(const std::string& path,
                                         OpenMode mode = OpenMode::kReadWriteCreate);
  // Opens through the named VFS with extra sqlite3_open_v2 flags; `path` may be a "file:" URI.
  static common::Result<Connection> open_with_vfs(const std::string& path, int flags,
                                                  const char* vfs_name);
  // Takes ownership of an open handle.
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Closes the handle; statements still open are finalised by SQLite.
  ~Connection();

  // Runs a batch of statements separated by semicolons; rows are ignored.
  common::Status execute(std::string_view sql);
  common::Result<Statement> prepare(std::string_view sql);

  // Prepares one statement, binds `args` from parameter 1 and runs it; the rows it changed.
  template <class... Args>
  common::Result<std::int64_t> run(std::string_view sql, const Args&... args) {
    NEMLO_TRY_ASSIGN(Statement statement, prepare(sql));
    statement.bind_all(args...);
    return statement.run();
  }
  template <class F, class... Args>
  common::Result<detail::mapped_t<F>> query_one(std::string_view sql, F mapper,
                                                const Args&... args) {
    NEMLO_TRY_ASSIGN(Statement statement, prepare(sql));
    statement.bind_all(args...);
    return statement.query_one(std::move(mapper));
  }
  template <class F, class... Args>
  common::Result<std::optional<detail::mapped_t<F>>> query_optional(std::string_view sql, F mapper,
                                                                    const Args&... args) {
    NEMLO_TRY_ASSIGN(Statement statement, prepare(sql));
    statement.bind_all(args...);
    return statement.query_optional(std::move(mapper));
  }
  template <class F, class... Args>
  common::Result<std::vector<detail::mapped_t<F>>> query_all(std::string_view sql, F mapper,
                                                             const Args&... args) {
    NEMLO_TRY_ASSIGN(Statement statement, prepare(sql));
    statement.bind_all(args...);
    return statement.query_all(std::move(mapper));
  }

  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  // True outside an explicit transaction.
  bool is_autocommit() const;

  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A transaction on a connection: begun by begin() (BEGIN IMMEDIATE, taking the write lock of every
// attached file at once), begin_on() (the write lock of one schema at once, no other file's) or
// begin_read() (BEGIN DEFERRED), ended by commit(); rolled back when dropped uncommitted.
class Transaction {
 public:
  static common::Result<Transaction> begin(Connection& connection);
  // For writes to `schema` alone: another process writing an attached file meanwhile neither
  // waits for this transaction nor makes it wait. Writing another schema later in the
  // transaction takes that file's lock then.
  static common::Result<Transaction> begin_on(Connection& connection, std::string_view schema);
  static common::Result<Transaction> begin_read(Connection& connection);
  Transaction(Transaction&& other) noexcept
      : connection_(std::exchange(other.connection_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  common::Status commit();
  // Rolls back now; the error of the ROLLBACK, if any.
  common::Status rollback();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;  // null once committed or rolled back
};

namespace detail {
// Runs `body(connection)` inside the begun `transaction`: commits on success; on failure rolls back
// and returns the body's error, or the rollback's error when that fails too.
template <class F>
auto run_in(Transaction transaction, Connection& connection, F& body)
    -> std::invoke_result_t<F&, Connection&> {
  auto result = body(connection);
  if (!result.ok()) {
    if (common::Status rolled_back = transaction.rollback(); !rolled_back.ok()) {
      return std::move(rolled_back).error();
    }
    return result;
  }
  NEMLO_TRY(transaction.commit());
  return result;
}
}  // namespace detail

// Runs `body(connection)` (returning a Result) inside a write transaction: commits on success; on
// failure rolls back and returns the body's error, or the rollback's error when that fails too.
template <class F>
auto with_transaction(Connection& connection, F body) -> std::invoke_result_t<F&, Connection&> {
  NEMLO_TRY_ASSIGN(Transaction transaction, Transaction::begin(connection));
  return detail::run_in(std::move(transaction), connection, body);
}

// with_transaction, holding the write lock of `schema` alone (Transaction::begin_on).
template <class F>
auto with_transaction_on(Connection& connection, std::string_view schema, F body)
    -> std::invoke_result_t<F&, Connection&> {
  NEMLO_TRY_ASSIGN(Transaction transaction, Transaction::begin_on(connection, schema));
  return detail::run_in(std::move(transaction), connection, body);
}

}  // namespace sqlite

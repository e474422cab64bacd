// Connection, Statement, Row and Transaction over the SQLite C API.
//
// Invariants: a Connection owns exactly one open sqlite3 handle (or none after a move); a Statement
// owns one sqlite3_stmt of that connection. Error messages carry SQLite's own text and the
// operation, never the statement text or a bound value (either may hold a key or user data).
#include "sqlite/connection.h"

#include <fmt/format.h>

#include <limits>

namespace sqlite {

// Call this straight after the failing call: the extended code and the text are read from the
// handle, which later calls overwrite. For code 5 with 261 on the handle, the low bytes agree (261
// & 0xff = 5) and the error carries {5, 261}.
common::Error db_error(sqlite3* db, int code, std::string_view operation) {
  int extended = code;
  std::string text;
  if (db != nullptr) {
    extended = sqlite3_extended_errcode(db);
    // When the primary codes differ, the handle describes some other call, so its extended code is
    // dropped for the caller's own.
    if ((extended & 0xff) != (code & 0xff)) extended = code;
    text = sqlite3_errmsg(db);
  } else {
    // There is no handle to ask when SQLite could not even allocate one while opening.
    text = sqlite3_errstr(code);
  }
  return common::Error::with(DbErrorCode{code & 0xff, extended},
                             fmt::format("{}: {}", operation, text));
}

// SQLITE_OK here means that the error did not come from SQLite, not that the operation succeeded.
int error_code(const common::Error& error) {
  const DbErrorCode* code = error.find<DbErrorCode>();
  return code == nullptr ? SQLITE_OK : code->code;
}

// ---- Row ----

int Row::column_count() const {
  return sqlite3_column_count(statement_);
}

std::string_view Row::column_name(int column) const {
  const char* name = sqlite3_column_name(statement_, column);
  return name == nullptr ? std::string_view() : std::string_view(name);
}

bool Row::is_null(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

// NULL reads as an empty string; optional_text() tells the two apart. The text is fetched before
// its size because fetching may convert the value, and the size must be that of the converted
// text. Using the size also keeps embedded zero bytes.
std::string Row::text(int column) const {
  const unsigned char* data = sqlite3_column_text(statement_, column);
  if (data == nullptr) return {};
  int size = sqlite3_column_bytes(statement_, column);
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::optional<std::string> Row::optional_text(int column) const {
  const std::optional<std::string_view> view = optional_text_view(column);
  if (!view) return std::nullopt;
  return std::string(*view);
}

// The view points into memory SQLite owns: it ends when the statement is stepped, reset or
// finalized, or when the column is converted to another type. Use optional_text() to keep the
// value longer.
std::optional<std::string_view> Row::optional_text_view(int column) const {
  // One call into the statement; the value's own readers are plain functions of the value. (Such a
  // value is not guarded by the connection's mutex, which a connection used by one thread at a time
  // does not need.)
  sqlite3_value* value = sqlite3_column_value(statement_, column);
  const unsigned char* data = sqlite3_value_text(value);
  if (data == nullptr) {
    // Not NULL but no text: SQLite could not allocate the conversion; read as text() reads it.
    if (sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
    return std::string_view();
  }
  const int size = sqlite3_value_bytes(value);
  return std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::int64_t Row::int64(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::optional<std::int64_t> Row::optional_int64(int column) const {
  // NULL has to be tested first, since SQLite reads it as the integer 0.
  if (is_null(column)) return std::nullopt;
  return int64(column);
}

std::optional<std::int32_t> Row::optional_int32(int column) const {
  if (is_null(column)) return std::nullopt;
  return int32(column);
}

double Row::real(int column) const {
  return sqlite3_column_double(statement_, column);
}

std::optional<double> Row::optional_real(int column) const {
  sqlite3_value* value = sqlite3_column_value(statement_, column);
  if (sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
  return sqlite3_value_double(value);
}

// SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come back
// empty here; optional_blob() separates them by the column's type.
common::Bytes Row::blob(int column) const {
  const void* data = sqlite3_column_blob(statement_, column);
  int size = sqlite3_column_bytes(statement_, column);
  if (data == nullptr || size <= 0) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return common::Bytes(bytes, bytes + size);
}

std::optional<common::Bytes> Row::optional_blob(int column) const {
  if (is_null(column)) return std::nullopt;
  return blob(column);
}

// NULL is handed to the parser as empty text, so its outcome is whatever the parser makes of that;
// optional_time() handles NULL before parsing.
common::Result<common::Time> Row::time(int column) const {
  return common::parse_db_time(optional_text_view(column).value_or(std::string_view()));
}

common::Result<std::optional<common::Time>> Row::optional_time(int column) const {
  const std::optional<std::string_view> text = optional_text_view(column);
  if (!text) return std::optional<common::Time>();
  NEMLO_TRY_ASSIGN(common::Time value, common::parse_db_time(*text));
  return std::optional<common::Time>(value);
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)),
      db_(std::exchange(other.db_, nullptr)),
      bind_error_(std::move(other.bind_error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is finalized before its pointer is replaced, or it would leak.
    // Finalizing null does nothing, so a moved-from target works too.
    sqlite3_finalize(statement_);
    statement_ = std::exchange(other.statement_, nullptr);
    db_ = std::exchange(other.db_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(statement_);
}

// Lets binds be chained without a check after each one: the first failure is kept, later ones are
// dropped, and step() reports it instead of running the statement.
Statement& Statement::note_bind(int rc, int index) {
  if (rc != SQLITE_OK && !bind_error_) {
    bind_error_ = db_error(db_, rc, fmt::format("binding parameter {}", index));
  }
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLite takes the length as an int, so longer text is refused before the cast could change its
  // size.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return note_bind(SQLITE_TOOBIG, index);
  }
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
  // away afterwards. Binding a temporary string, as the time overload does, relies on this.
  return note_bind(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                                     SQLITE_TRANSIENT),
                   index);
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind(index, null);
}

Statement& Statement::bind(int index, std::int64_t value) {
  return note_bind(sqlite3_bind_int64(statement_, index, value), index);
}

Statement& Statement::bind(int index, std::optional<std::int64_t> value) {
  return value ? bind(index, *value) : bind(index, null);
}

Statement& Statement::bind(int index, double value) {
  return note_bind(sqlite3_bind_double(statement_, index, value), index);
}

Statement& Statement::bind(int index, std::optional<double> value) {
  return value ? bind(index, *value) : bind(index, null);
}

Statement& Statement::bind(int index, common::ByteView blob) {
  if (blob.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return note_bind(SQLITE_TOOBIG, index);
  }
  // A zero-length blob is bound as an empty blob, not as NULL.
  static constexpr std::uint8_t kEmpty = 0;
  // SQLite binds NULL when the data pointer is null, which an empty view may have; any valid
  // address with length 0 gives the empty blob.
  const void* data = blob.empty() ? &kEmpty : blob.data();
  return note_bind(
      sqlite3_bind_blob(statement_, index, data, static_cast<int>(blob.size()), SQLITE_TRANSIENT),
      index);
}

Statement& Statement::bind(int index, Null) {
  return note_bind(sqlite3_bind_null(statement_, index), index);
}

Statement& Statement::bind(int index, common::Time time) {
  return bind(index, std::string_view(common::format_db_time(time)));
}

Statement& Statement::bind(int index, const std::optional<common::Time>& time) {
  return time ? bind(index, *time) : bind(index, null);
}

// True means a row is ready to read, false that the statement has finished. A noted bind error is
// returned on each call until reset() clears it.
common::Result<bool> Statement::step() {
  if (bind_error_) return *bind_error_;
  int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // With the v2 interface, step's code is the error itself; reset so the statement can run again.
  common::Error error = db_error(db_, rc, "executing statement");
  sqlite3_reset(statement_);
  return error;
}

common::Result<std::int64_t> Statement::run() {
  while (true) {
    NEMLO_TRY_ASSIGN(bool has_row, step());
    if (!has_row) break;
  }
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

// Bound values survive a reset, so only parameters that change need binding again. The code from
// sqlite3_reset is ignored because it repeats the failure of the last step, which step() has
// already returned.
void Statement::reset() {
  sqlite3_reset(statement_);
  bind_error_.reset();
}

// Sets the parameters back to NULL but leaves a noted bind error in place; reset() is what clears
// that.
void Statement::clear_bindings() {
  sqlite3_clear_bindings(statement_);
}

// ---- Connection ----

common::Result<Connection> Connection::open(const std::string& path, OpenMode mode) {
  int flags = 0;
  switch (mode) {
    case OpenMode::kReadWriteCreate:
      flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
    case OpenMode::kReadWrite:
      flags = SQLITE_OPEN_READWRITE;
      break;
    case OpenMode::kReadOnly:
      flags = SQLITE_OPEN_READONLY;
      break;
  }
  return open_with_vfs(path, flags, nullptr);
}

common::Result<Connection> Connection::open_with_vfs(const std::string& path, int flags,
                                                     const char* vfs_name) {
  sqlite3* db = nullptr;
  // With SQLITE_OPEN_EXRESCODE, calls on this handle return extended codes, which is why
  // db_error() masks the low byte to get the primary one.
  int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_EXRESCODE, vfs_name);
  if (rc != SQLITE_OK) {
    common::Error error = db_error(db, rc, fmt::format("opening database {}", path));
    // A failed open usually still yields a handle, which must be closed. The error is built first
    // because its text is read from that handle.
    sqlite3_close_v2(db);
    return error;
  }
  return Connection(db);
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  // If statements are still unfinalized, sqlite3_close_v2 puts off releasing the connection until
  // the last of them is finalized. A moved-from Connection holds null, for which this does
  // nothing.
  sqlite3_close_v2(db_);
}

// Runs the statements one after another and stops at the first failure. Those already run keep
// their effect unless the caller has a transaction open around the batch.
common::Status Connection::execute(std::string_view sql) {
  // sqlite3_exec needs a terminated text; walk the batch with prepare so that no copy is needed
  // and errors carry no statement text.
  const char* cursor = sql.data();
  const char* end = sql.data() + sql.size();
  while (cursor < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, cursor, static_cast<int>(end - cursor), &raw, &tail);
    if (rc != SQLITE_OK) return db_error(db_, rc, "preparing statement");
    if (raw == nullptr) break;  // only white space or comments were left
    // Ownership passes to a Statement at once, so the statement is finalized both when run() fails
    // and before the next one is prepared.
    Statement statement(raw, db_);
    NEMLO_TRY(statement.run());
    // The tail points just past the statement compiled: for "BEGIN; COMMIT" the second turn starts
    // after the first semicolon.
    cursor = tail;
  }
  return common::ok();
}

// Compiles the first statement only; no tail is requested, so text after it is ignored. Use
// execute() for a batch.
common::Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  if (rc != SQLITE_OK) return db_error(db_, rc, "preparing statement");
  // SQLite reports success with a null statement for blank or comment-only text; this turns it
  // into an error, so a returned Statement has something to run.
  if (raw == nullptr) {
    return common::Error::with(DbErrorCode{SQLITE_MISUSE, SQLITE_MISUSE},
                               "preparing statement: no statement in the text");
  }
  return Statement(raw, db_);
}

std::int64_t Connection::changes() const {
  return sqlite3_changes64(db_);
}

std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_);
}

bool Connection::is_autocommit() const {
  return sqlite3_get_autocommit(db_) != 0;
}

// ---- Transaction ----

common::Result<Transaction> Transaction::begin(Connection& connection) {
  // IMMEDIATE takes the write lock now, so a competing writer shows up as an error here rather
  // than at the first write, after work has been done.
  NEMLO_TRY(connection.execute("BEGIN IMMEDIATE"));
  return Transaction(connection);
}

common::Result<Transaction> Transaction::begin_on(Connection& connection, std::string_view schema) {
  NEMLO_TRY(connection.execute("BEGIN DEFERRED"));
  Transaction transaction(connection);
  // SQLite has no statement that begins a write on one attached file only; an incremental vacuum
  // begins one on its schema before doing anything, and on a file without auto-vacuum it then
  // changes nothing. Taking the lock first means no read snapshot is held when it is taken, so a
  // busy lock is waited out (busy_timeout) instead of failing the upgrade later.
  std::string quoted = "\"";
  for (char c : schema) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += '"';
  NEMLO_TRY(connection.execute(fmt::format("PRAGMA {}.incremental_vacuum", quoted))
                .context(fmt::format("taking the write lock of {}", schema)));
  const std::string name(schema);
  if (sqlite3_txn_state(connection.handle(), name.c_str()) != SQLITE_TXN_WRITE) {
    return common::Error::with(DbErrorCode{SQLITE_MISUSE, SQLITE_MISUSE},
                               fmt::format("taking the write lock of {}: no write began", schema));
  }
  return transaction;
}

common::Result<Transaction> Transaction::begin_read(Connection& connection) {
  // DEFERRED takes no lock yet: the snapshot begins with the first read, not with this call.
  NEMLO_TRY(connection.execute("BEGIN DEFERRED"));
  return Transaction(connection);
}

// A non-null pointer means that neither commit() nor rollback() was called, so leaving the scope
// early undoes the work. The Connection must outlive the Transaction.
Transaction::~Transaction() {
  if (connection_ != nullptr) (void)rollback();
}

common::Status Transaction::commit() {
  // The pointer is cleared before COMMIT runs, so however that ends the destructor does not roll
  // back again and a second commit() is an error.
  Connection* connection = std::exchange(connection_, nullptr);
  if (connection == nullptr) {
    return common::Error::with(DbErrorCode{SQLITE_MISUSE, SQLITE_MISUSE},
                               "committing: the transaction has already ended");
  }
  common::Status committed = connection->execute("COMMIT");
  // A failed COMMIT (SQLITE_BUSY, for instance) leaves the transaction open: end it here.
  if (!committed.ok() && !connection->is_autocommit()) (void)connection->execute("ROLLBACK");
  // The COMMIT's own error is returned even after the rollback. The work is gone by then, so a
  // retry has to start from a new transaction.
  return committed;
}

// Unlike commit(), calling this on an ended transaction succeeds, since nothing is left to undo.
common::Status Transaction::rollback() {
  Connection* connection = std::exchange(connection_, nullptr);
  if (connection == nullptr) return common::ok();
  // SQLite may already have rolled back by itself (after some errors); that is not a failure.
  if (connection->is_autocommit()) return common::ok();
  return connection->execute("ROLLBACK");
}

}  // namespace sqlite

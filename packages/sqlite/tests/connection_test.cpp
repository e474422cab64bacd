// Statements, row mapping, errors and transactions on a plain in-memory database.
#include "sqlite/connection.h"

#include <gtest/gtest.h>

#include <chrono>

#include "store_test_support.h"

namespace sqlite {
namespace {

// Returns a separate, empty in-memory database per call, so tests share no rows. The column order
// of t matters: the six-value INSERT below binds by position. Checks here are EXPECT, as gtest's
// ASSERT macros can't be used in a function that returns a value.
Connection memory_db() {
  auto opened = Connection::open(":memory:");
  EXPECT_TRUE(opened.ok());
  Connection connection = std::move(opened).value();
  EXPECT_TRUE(connection
                  .execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL, note TEXT,"
                           " score REAL, data BLOB, at TIMESTAMP);")
                  .ok());
  return connection;
}

struct Item {
  std::int64_t id;
  std::string name;
  std::optional<std::string> note;
  std::optional<double> score;
  common::Bytes data;
  std::optional<common::Time> at;
};

// Indexes follow the SELECT list (id, name, note, score, data, at), not column names, so a query
// passed with this mapper must keep that order. The time goes first because its read can fail, and
// the macro then returns that error in place of an Item.
common::Result<Item> read_item(const Row& row) {
  NEMLO_TRY_ASSIGN(auto at, row.optional_time(5));
  return Item{row.int64(0),         row.text(1), row.optional_text(2),
              row.optional_real(3), row.blob(4), at};
}

TEST(Connection, BindsAndReadsEveryType) {
  Connection db = memory_db();
  common::Time at =
      common::Time(std::chrono::seconds(1'789'200'930)) + std::chrono::milliseconds(120);
  // Holds a zero byte, which would cut the blob short if it were handled as a C string, and 255,
  // the top of the byte range.
  common::Bytes data = {0, 1, 2, 255};
  ASSERT_TRUE(db.run("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)", std::int64_t{1}, "first",
                     std::optional<std::string>(), 2.5, data, at)
                  .ok());
  // Leaves out score, data and at, so they are NULL in this row and the mapper has to cope with
  // that too.
  ASSERT_TRUE(db.run("INSERT INTO t (id, name, note) VALUES (?, ?, ?)", 2, std::string("second"),
                     std::optional<std::string>("n"))
                  .ok());
  EXPECT_EQ(db.last_insert_rowid(), 2);

  auto items = db.query_all("SELECT id, name, note, score, data, at FROM t ORDER BY id", read_item);
  ASSERT_TRUE(items.ok()) << items.error().chain();
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].name, "first");
  EXPECT_FALSE((*items)[0].note.has_value());
  EXPECT_EQ((*items)[0].score, 2.5);
  EXPECT_EQ((*items)[0].data, data);
  EXPECT_EQ((*items)[0].at, at);
  EXPECT_EQ((*items)[1].note, "n");
  EXPECT_FALSE((*items)[1].at.has_value());

  // Reads the raw text, since a round trip alone would still pass if writing and parsing shared
  // the same mistake. The seconds leave 29,730 past midnight, which is 08:15:30, and the 120 ms
  // become ".120".
  auto stored_at =
      db.query_one("SELECT at FROM t WHERE id = 1", [](const Row& r) { return r.text(0); });
  EXPECT_EQ(*stored_at, "2026-09-12 08:15:30.120+00:00");
}

TEST(Connection, QueryOneWithoutRowIsNotFound) {
  Connection db = memory_db();
  auto missing = db.query_one(
      "SELECT id FROM t WHERE id = ?", [](const Row& r) { return r.int64(0); }, 42);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(common::is_not_found(missing.error()));
  EXPECT_EQ(missing.error().message(), "Record not found");

  // An empty result is success here: ok() holds and the inner optional is empty, where query_one
  // reports an error.
  auto optional = db.query_optional("SELECT id FROM t", [](const Row& r) { return r.int64(0); });
  ASSERT_TRUE(optional.ok());
  EXPECT_FALSE(optional->has_value());
}

TEST(Connection, ErrorsCarryCodeAndNoBoundValues) {
  Connection db = memory_db();
  ASSERT_TRUE(db.run("INSERT INTO t (id, name) VALUES (1, 'a')").ok());
  // The clashing id triggers the error, while the text is a bound value that must not surface
  // anywhere in the error chain.
  auto duplicate = db.run("INSERT INTO t (id, name) VALUES (?, ?)", 1, "secret-value");
  ASSERT_FALSE(duplicate.ok());
  const DbErrorCode* code = duplicate.error().find<DbErrorCode>();
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->code, SQLITE_CONSTRAINT);
  // The extended code keeps the primary one in its low byte: 1555 is 6 * 256 + 19, and 19 is
  // SQLITE_CONSTRAINT.
  EXPECT_EQ(code->extended, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_NE(duplicate.error().message().find("UNIQUE constraint failed: t.id"), std::string::npos);
  EXPECT_EQ(duplicate.error().chain().find("secret-value"), std::string::npos);

  auto bad_sql = db.prepare("SELEC 1");
  ASSERT_FALSE(bad_sql.ok());
  EXPECT_EQ(error_code(bad_sql.error()), SQLITE_ERROR);

  // Three values for two placeholders: binding the third is out of range.
  auto bad_index = db.run("INSERT INTO t (id, name) VALUES (?, ?)", 3, "x", 4);
  ASSERT_FALSE(bad_index.ok());
  EXPECT_EQ(error_code(bad_index.error()), SQLITE_RANGE);
}

TEST(Transaction, CommitsOrRollsBack) {
  Connection db = memory_db();
  {
    auto transaction = Transaction::begin(db);
    ASSERT_TRUE(transaction.ok());
    ASSERT_TRUE(db.run("INSERT INTO t (id, name) VALUES (1, 'kept')").ok());
    ASSERT_TRUE(transaction->commit().ok());
  }
  {
    auto transaction = Transaction::begin(db);
    ASSERT_TRUE(db.run("INSERT INTO t (id, name) VALUES (2, 'dropped')").ok());
  }  // dropped uncommitted
  // Leaving the scope must have ended the transaction; SQLite does not nest BEGIN, so the next one
  // would fail otherwise.
  EXPECT_TRUE(db.is_autocommit());

  // Row 3 goes in, then id 1 clashes with the kept row. The callback's own error comes back to the
  // caller and row 3 is rolled back, so the count below is 1.
  common::Status failed = with_transaction(db, [](Connection& c) -> common::Status {
    NEMLO_TRY(c.run("INSERT INTO t (id, name) VALUES (3, 'dropped')"));
    return c.run("INSERT INTO t (id, name) VALUES (1, 'clash')").ok() ? common::ok()
                                                                      : common::Error("clash");
  });
  EXPECT_EQ(failed.error().message(), "clash");
  auto count = db.query_one("SELECT count(*) FROM t", [](const Row& r) { return r.int64(0); });
  EXPECT_EQ(*count, 1);

  auto inserted = with_transaction(db, [](Connection& c) -> common::Result<std::int64_t> {
    return c.run("INSERT INTO t (id, name) VALUES (4, 'kept')");
  });
  // The value is the number of rows changed, not the rowid, which would be 4.
  EXPECT_EQ(*inserted, 1);
}

// Two WAL files, `other` attached to the first as "other"; with the lock-holding connection's own
// file lock checked by a second connection that does not wait.
struct AttachedFiles {
  // Declared first because the connections' initialisers use it; members are destroyed in reverse,
  // so the connections close before it goes.
  testing::TempDir dir{"attached"};
  Connection holder = open_wal(dir.file("main.db"));
  Connection main_writer = open_wal(dir.file("main.db"));
  Connection other_writer = open_wal(dir.file("other.db"));

  // Runs after the member initialisers, so other.db is already in WAL mode and has its table when
  // it is attached.
  AttachedFiles() {
    EXPECT_TRUE(holder.run("ATTACH DATABASE ? AS other", dir.file("other.db")).ok());
  }
  // A zero busy timeout makes a held lock fail at once instead of waiting. main.db is opened
  // twice, hence IF NOT EXISTS.
  static Connection open_wal(const std::string& path) {
    auto opened = Connection::open(path);
    EXPECT_TRUE(opened.ok());
    EXPECT_TRUE(opened
                    ->execute("PRAGMA journal_mode = WAL; PRAGMA busy_timeout = 0;"
                              "CREATE TABLE IF NOT EXISTS t (x)")
                    .ok());
    return std::move(opened).value();
  }
  // BEGIN IMMEDIATE asks for the write lock up front; a plain BEGIN would succeed even while
  // another connection holds it. On success the row is committed, which frees the lock for later
  // probes.
  static bool can_write(Connection& writer) {
    if (!writer.execute("BEGIN IMMEDIATE").ok()) return false;
    EXPECT_TRUE(writer.execute("INSERT INTO t VALUES (1); COMMIT").ok());
    return true;
  }
};

TEST(Transaction, BeginOnLocksItsSchemaAloneAndBeginLocksEveryFile) {
  {
    AttachedFiles files;
    auto transaction = Transaction::begin_on(files.holder, "main");
    ASSERT_TRUE(transaction.ok()) << transaction.error().chain();
    // Probed before the holder writes anything, so the lock can come only from begin_on itself.
    EXPECT_FALSE(AttachedFiles::can_write(files.main_writer)) << "main is locked at once";
    EXPECT_TRUE(AttachedFiles::can_write(files.other_writer)) << "the attached file is not";
    ASSERT_TRUE(files.holder.run("INSERT INTO main.t VALUES (2)").ok());
    ASSERT_TRUE(transaction->commit().ok());
    EXPECT_TRUE(AttachedFiles::can_write(files.main_writer));
  }
  {
    AttachedFiles files;
    // Never committed: declared after files, it is destroyed first, while the holder connection
    // still exists.
    auto transaction = Transaction::begin(files.holder);
    ASSERT_TRUE(transaction.ok());
    EXPECT_FALSE(AttachedFiles::can_write(files.main_writer));
    EXPECT_FALSE(AttachedFiles::can_write(files.other_writer));
  }
}

TEST(Transaction, BeginOnAnUnknownSchemaFailsAndLeavesNoTransaction) {
  Connection db = memory_db();
  auto transaction = Transaction::begin_on(db, "nowhere");
  ASSERT_FALSE(transaction.ok());
  EXPECT_NE(transaction.error().chain().find("nowhere"), std::string::npos)
      << transaction.error().chain();
  // A failed begin_on must not leave a BEGIN open on the connection.
  EXPECT_TRUE(db.is_autocommit());
}

TEST(Connection, ExecuteRunsWholeBatch) {
  Connection db = memory_db();
  ASSERT_TRUE(db.execute("INSERT INTO t (id, name) VALUES (1, 'a');\n"
                         "INSERT INTO t (id, name) VALUES (2, 'b'); -- trailing comment\n")
                  .ok());
  // The batch is not atomic: row 3 is committed before the second statement fails, so the count is
  // 3. A caller that needs all or nothing must open a transaction around it.
  auto failing =
      db.execute("INSERT INTO t (id, name) VALUES (3, 'c'); INSERT INTO nowhere VALUES (1);");
  EXPECT_FALSE(failing.ok());
  auto count = db.query_one("SELECT count(*) FROM t", [](const Row& r) { return r.int64(0); });
  EXPECT_EQ(*count, 3);
}

}  // namespace
}  // namespace sqlite

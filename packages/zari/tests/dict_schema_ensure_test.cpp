// The dictionary schema at start-up: which files ensure_schema leaves alone, which it wipes and
// lays out again, names from a foreign catalogue, and a lay-out that fails part-way.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "common/log.h"
#include "db_test_support.h"
#include "sqlite/connection.h"
#include "sqlite/native.h"
#include "sqlite/pool.h"
#include "zari/dict/artifact.h"

namespace zari::dict::artifact {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::TempDir;

// Refuses to create the script's last trigger: a lay-out that fails after most of its work.
int refuse_last_trigger(void*, int action, const char* name, const char*, const char*,
                        const char*) {
  // The name is tested for null before a string_view is built from it, because constructing one
  // from a null pointer is undefined and the authorizer is also called for actions that carry no
  // name.
  bool last = action == SQLITE_CREATE_TRIGGER && name != nullptr &&
              std::string_view(name) == "delete_inflection_readings_fts";
  // SQLITE_DENY makes the statement fail to compile with SQLite's "not authorized" error, the text
  // the failing test looks for. SQLITE_IGNORE would not raise that error.
  return last ? SQLITE_DENY : SQLITE_OK;
}

// A pool over plain files with dictionary.db attached as `dict`, the schema code's only need.
sqlite::DbPool plain_pool(const TempDir& dir, bool failing_lay_out = false) {
  std::string user_db = dir.file("user.db");
  std::string dictionary_db = dir.file("dictionary.db");
  // The captures are copies, since the pool may call the factory after this function has returned
  // and its locals are gone.
  auto factory = [=]() -> common::Result<sqlite::Connection> {
    NEMLO_TRY_ASSIGN(sqlite::Connection connection, sqlite::Connection::open(user_db));
    NEMLO_TRY(sqlite::native::attach(connection, dictionary_db, "dict", false));
    // An authorizer belongs to one connection, so it is set here, where the pool's connections are
    // made, and not once for the database file.
    if (failing_lay_out) sqlite3_set_authorizer(connection.handle(), refuse_last_trigger, nullptr);
    return connection;
  };
  sqlite::PoolSettings settings;
  settings.connection_timeout = 30s;
  auto pool = sqlite::Pool::create(factory, 1, settings);
  // ASSERT macros need a function returning void, so the failure is recorded with EXPECT and the
  // return value is chosen separately below. The streamed error text is evaluated only when the
  // expectation fails.
  EXPECT_TRUE(pool.ok()) << pool.error().chain();
  return pool.ok() ? *pool : nullptr;
}

// Writes `sql` into dictionary.db, opened on its own.
void prepare_dictionary(const TempDir& dir, const std::string& sql) {
  auto connection = sqlite::Connection::open(dir.file("dictionary.db"));
  // A fatal failure in a helper returns from the helper only; the calling test carries on and
  // fails at its later checks.
  ASSERT_TRUE(connection.ok()) << connection.error().chain();
  ASSERT_TRUE(connection->execute(sql).ok()) << sql;
}

// Joins the first column of the result with "|", so rows a and b give "a|b". No rows and a failed
// query both give an empty string, but the failed query also marks the test as failed.
std::string rows_of(const sqlite::DbPool& pool, const std::string& sql) {
  auto connection = pool->get();
  EXPECT_TRUE(connection.ok());
  if (!connection.ok()) return {};
  auto rows = (*connection)->query_all(sql, [](const sqlite::Row& row) { return row.text(0); });
  EXPECT_TRUE(rows.ok()) << sql << ": " << rows.error().chain();
  std::string joined;
  if (!rows.ok()) return joined;
  for (const std::string& row : *rows) joined += (joined.empty() ? "" : "|") + row;
  return joined;
}

// Sorting by the joined "type:name" text makes two catalogues comparable whatever order their
// objects were created in. Only types and names are compared, not the SQL that defines each
// object.
std::string catalogue(const sqlite::DbPool& pool) {
  return rows_of(pool, "SELECT type || ':' || name FROM dict.sqlite_master ORDER BY 1");
}
// "user_version/application_id" of `dict`.
std::string marks(const sqlite::DbPool& pool) {
  return rows_of(pool, "PRAGMA dict.user_version") + "/" +
         rows_of(pool, "PRAGMA dict.application_id");
}

// The catalogue of a grace schema laid out on an empty file.
const std::string& grace_catalogue() {
  // The static is initialised on the first call and later calls reuse the text. Inside the lambda
  // the pool is declared after the directory, so it is destroyed first and its files are closed
  // before the directory object goes.
  static const std::string laid_out = [] {
    TempDir dir("dict-schema");
    sqlite::DbPool pool = plain_pool(dir);
    common::Status status = ensure_schema(pool);
    EXPECT_TRUE(status.ok()) << status.error().chain();
    return catalogue(pool);
  }();
  return laid_out;
}

// Captures the log lines written while it lives.
class LogCapture {
 public:
  LogCapture() {
    // The pattern prints the logger name, a space and the message, with no time or level, so tests
    // can compare the captured text exactly.
    common::log::configure({std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_)}, "%n %v");
  }
  // The sink keeps a reference to this object's stream, so a copy would not receive the lines, and
  // its destructor would reset the logging set-up early.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // The destructor body runs before lines_ is destroyed, so the sink that refers to the stream is
  // replaced while the stream still exists.
  ~LogCapture() {
    common::log::configure({std::make_shared<spdlog::sinks::stderr_color_sink_mt>()}, "%+");
  }
  std::string text() const { return lines_.str(); }

 private:
  std::ostringstream lines_;
};

// Builds a file with the schema in `main`, because prepare_dictionary opens the file directly and
// not as `dict`. The marks are written after the schema script, so the given numbers are the ones
// that remain. The single entry 'kept' later tells an untouched file from a reset one.
std::string script_at(int user_version, int application_id) {
  return qualified_schema_sql("main") +
         "\nPRAGMA main.user_version = " + std::to_string(user_version) +
         ";\nPRAGMA main.application_id = " + std::to_string(application_id) +
         ";\nINSERT INTO entries (id, uuid, lang, headword, updated_at) "
         "VALUES (1, 'u-1', 'eng', 'kept', 0);";
}

struct StartCase {
  const char* what;
  std::string sql;  // the file's content before the start
  bool left_alone;
  // Holds just the schema version that the line names; the test puts the fixed text around it.
  const char* log;  // the line expected, or "" for none
};

TEST(EnsureSchema, LeavesCurrentFilesAloneAndResetsEveryOther) {
  const std::string reset = "zari::dict::artifact dictionary file at schema version ";
  // The marks alone decide these outcomes: user_version 3 is accepted with application id 0 or 9,
  // while 0 is accepted only with application id 3. Hence 4/3 is reset although its application id
  // matches.
  const StartCase cases[] = {
      {"an empty file", "", false, ""},
      {"provisioned: rows and marks kept", script_at(3, 0), true, ""},
      {"provisioned with another application id", script_at(3, 9), true, ""},
      {"grace marks: left alone", script_at(0, 3), true, ""},
      {"an outdated schema version", script_at(2, 0), false, "2"},
      {"a newer schema version", script_at(4, 3), false, "4"},
      {"version 0 under another application id", script_at(0, 7), false, "0"},
      {"a foreign file",
       "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('x');"
       "CREATE INDEX notes_body ON notes (body);"
       "CREATE TRIGGER notes_touch AFTER INSERT ON notes BEGIN SELECT 1; END;"
       "PRAGMA application_id = 1234;",
       false, "0"},
  };
  for (const StartCase& start : cases) {
    SCOPED_TRACE(start.what);
    TempDir dir("dict-schema");
    if (!start.sql.empty()) prepare_dictionary(dir, start.sql);
    sqlite::DbPool pool = plain_pool(dir);
    std::string marks_before = marks(pool);
    // Capture starts after the pool is open and the marks are read, so lines from that set-up
    // cannot get into the comparison.
    LogCapture log;
    common::Status status = ensure_schema(pool);
    ASSERT_TRUE(status.ok()) << status.error().chain();
    if (start.left_alone) {
      EXPECT_EQ(rows_of(pool, "SELECT headword FROM dict.entries"), "kept");
      EXPECT_EQ(marks(pool), marks_before);
      EXPECT_EQ(log.text(), "");
      continue;
    }
    EXPECT_EQ(catalogue(pool), grace_catalogue());
    EXPECT_EQ(rows_of(pool, "SELECT count(*) FROM dict.entries"), "0");
    // A reset also replaces the old application id: the files marked 7 and 1234 must both end at
    // 0/3.
    EXPECT_EQ(marks(pool), "0/3");
    // For "2" this gives "zari::dict::artifact dictionary file at schema version 2 (this binary:
    // 3); resetting to the grace schema". An empty file has nothing to lose and is laid out
    // silently.
    std::string expected_log =
        *start.log == '\0'
            ? ""
            : reset + start.log + " (this binary: 3); resetting to the grace schema\n";
    EXPECT_EQ(log.text(), expected_log);
    // A second start finds the grace schema and changes nothing.
    ASSERT_TRUE(ensure_schema(pool).ok());
    EXPECT_EQ(catalogue(pool), grace_catalogue());
  }
}

// A start while another process holds a long write on the dictionary (an install) must not wait
// for its lock: the check only reads.
TEST(EnsureSchema, ACurrentFileIsCheckedWithoutTheWriteLock) {
  TempDir dir("dict-schema");
  sqlite::DbPool pool = plain_pool(dir);
  ASSERT_TRUE(ensure_schema(pool).ok());
  auto writer = sqlite::Connection::open(dir.file("dictionary.db"));
  ASSERT_TRUE(writer.ok());
  // The journal mode has to be set before BEGIN, as SQLite cannot switch to WAL inside a
  // transaction. BEGIN IMMEDIATE takes the write lock at once, and the open transaction holds it
  // across the ensure_schema call below.
  ASSERT_TRUE(writer
                  ->execute("PRAGMA journal_mode = WAL; BEGIN IMMEDIATE;"
                            "INSERT INTO entries (id, uuid, lang, headword, updated_at)"
                            " VALUES (7, 'u-7', 'eng', 'held', 0)")
                  .ok());
  common::Status status = ensure_schema(pool);  // this pool has no busy time-out
  EXPECT_TRUE(status.ok()) << status.error().chain();
  EXPECT_TRUE(writer->execute("COMMIT").ok());
}

TEST(EnsureSchema, WipesObjectsWhoseNamesNeedQuoting) {
  TempDir dir("dict-schema");
  // The names hold spaces, a double quote, a keyword and a whole statement, so each must be quoted
  // with its inner quotes doubled before it is dropped. The FTS5 table also brings shadow tables,
  // which vanish when it is dropped. Version 1 is what sends the file down the reset path.
  prepare_dictionary(dir,
                     "CREATE TABLE \"my table\" (x);"
                     "CREATE TABLE \"odd\"\"name\" (x);"
                     "CREATE TABLE \"select\" (x);"
                     "CREATE TABLE \"a; DROP TABLE keep; --\" (x);"
                     "CREATE VIRTUAL TABLE \"fts \"\"x\"\"\" USING fts5(body);"
                     "CREATE TRIGGER \"trig-1\" AFTER INSERT ON \"my table\" BEGIN SELECT 1; END;"
                     "CREATE INDEX \"idx.x\" ON \"select\" (x);"
                     "PRAGMA user_version = 1;");
  sqlite::DbPool pool = plain_pool(dir);
  common::Status status = ensure_schema(pool);
  ASSERT_TRUE(status.ok()) << status.error().chain();
  EXPECT_EQ(catalogue(pool), grace_catalogue());
}

TEST(EnsureSchema, ALayOutFailingPartWayLeavesTheFileAsItWas) {
  const StartCase cases[] = {
      {"an empty file", "", false, ""},
      {"an outdated file", script_at(2, 0), false, "2"},
  };
  for (const StartCase& start : cases) {
    SCOPED_TRACE(start.what);
    TempDir dir("dict-schema");
    if (!start.sql.empty()) prepare_dictionary(dir, start.sql);
    std::string catalogue_before;
    {
      // The scope closes this pool before the failing one opens, so the string alone carries the
      // earlier state forward.
      sqlite::DbPool pool = plain_pool(dir);
      catalogue_before = catalogue(pool);
    }
    {
      sqlite::DbPool failing = plain_pool(dir, true);
      common::Status status = ensure_schema(failing);
      ASSERT_FALSE(status.ok());
      // Ties the failure to the refused trigger; a lay-out that broke for another reason would not
      // pass as this case.
      EXPECT_NE(status.error().chain().find("not authorized"), std::string::npos)
          << status.error().chain();
    }
    sqlite::DbPool pool = plain_pool(dir);
    EXPECT_EQ(catalogue(pool), catalogue_before);
    // The marks live in the database header and roll back with the transaction, so the outdated
    // file still reads 2/0 and the empty one 0/0.
    EXPECT_EQ(marks(pool), start.sql.empty() ? "0/0" : "2/0");
    auto provisioned = is_provisioned(pool);
    ASSERT_TRUE(provisioned.ok());
    EXPECT_FALSE(*provisioned);
    // The next start lays the grace schema out.
    ASSERT_TRUE(ensure_schema(pool).ok());
    EXPECT_EQ(catalogue(pool), grace_catalogue());
    EXPECT_EQ(marks(pool), "0/3");
  }
}

}  // namespace
}  // namespace zari::dict::artifact

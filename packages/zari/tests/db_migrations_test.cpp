// The migrations of user.db and their runner: what the migrations do to rows already stored, a
// failing migration (rolled back, the earlier ones kept, retried at the next start), versions that
// no embedded migration has, and two processes migrating the same file at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "db_test_support.h"
#include "sqlite/connection.h"
#include "sqlite/native.h"
#include "zari/db.h"
#include "zari/schema_migrations.h"

namespace zari::schema {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::TempDir;

// The tests apply prefixes of the embedded migration list, or small hand-made lists, to a database
// file in a temporary directory and read the outcome back with SQL through rows_of. The data cases
// stop just before a migration, insert rows, resume, and compare one joined string. The runner
// cases compare the returned count of applied migrations, the exact error text and the rows in
// schema_migrations. One of them starts a second migrator from inside a SQLite trace callback, and
// the last one goes through db::init_device on an encrypted file.
sqlite::Connection open_plain(const std::string& path) {
  auto connection = sqlite::Connection::open(path);
  EXPECT_TRUE(connection.ok()) << connection.error().chain();
  return std::move(connection).value();
}

// The text of the first column of every row, joined with "|" (NULL reads as "NULL").
std::string rows_of(sqlite::Connection& connection, const std::string& sql) {
  // Only column 0 is read, so queries that check several values glue them together with ||. In SQL
  // a NULL operand makes the whole || result NULL, which is why those queries wrap nullable
  // columns in coalesce.
  auto rows = connection.query_all(sql, [](const sqlite::Row& row) {
    return row.is_null(0) ? std::string("NULL") : row.text(0);
  });
  EXPECT_TRUE(rows.ok()) << sql << ": " << rows.error().chain();
  // A query without rows gives the same empty string as a failed one; the failure is told apart by
  // the expectation above.
  std::string joined;
  if (!rows.ok()) return joined;
  for (const std::string& row : *rows) {
    if (!joined.empty()) joined += '|';
    joined += row;
  }
  return joined;
}

// Counts from the start of the embedded order, so first(5) covers migrations 1 to 5 and first(0)
// covers none. The count must not exceed the length of the list.
std::span<const Migration> first(std::size_t count) {
  return embedded_migrations().first(count);
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper: the
// calling test records the failure and goes on.
void migrate(sqlite::Connection& connection, std::span<const Migration> migrations) {
  auto ran = run_pending_migrations(connection, migrations);
  ASSERT_TRUE(ran.ok()) << ran.error().chain();
}

// Rows written at the schema before migration `before` (1-based), then migrations up to `until`.
struct DataCase {
  const char* what;
  // With before = 8 and until = 8, the rows are inserted after migrations 1 to 7 and only
  // migration 8 then runs; with until = 9, migrations 8 and 9 both run over them.
  std::size_t before;
  std::size_t until;
  // Must fit the schema as it stands after migration before - 1, and may hold several statements
  // separated by semicolons.
  const char* rows_sql;
  const char* check_sql;
  const char* expected;
};

// One card at stage 8, one below it with a review date and one below it without, so a single set
// of rows serves all three cases of migration 2. It names srs_stage, a column that migration 2
// removes, so it can only be inserted before that.
constexpr const char* kStagedCards =
    "INSERT INTO cards (id, entry_id, target_lang, srs_stage, next_review_at, inserted_at, "
    "updated_at) VALUES ('a', 'e', 'eng', 8, NULL, 't', 't'), "
    "('b', 'e', 'eng', 3, '2026-01-01 00:00:00+00:00', 't', 't'), "
    "('c', 'e', 'eng', 0, NULL, 't', 't')";
// The three reviews cover a card with a user, a card whose user is NULL, and a card id that is not
// in cards at all.
constexpr const char* kCardsAndReviews =
    "INSERT INTO cards (id, user_id, entry_id, target_lang, inserted_at, updated_at) VALUES "
    "('owned', 'owner', 'e', 'eng', 't', 't'), ('guest', NULL, 'e', 'eng', 't', 't');"
    "INSERT INTO reviews (id, card_id, rating, reviewed_at) VALUES "
    "('r1', 'owned', 3, 't'), ('r2', 'guest', 3, 't'), ('r3', 'gone', 1, 't')";

// Expected strings depend on the ORDER BY of their query. Migration 2 writes the current time,
// which no fixed string can match, so the GLOB turns a timestamp with three fractional digits into
// 'now'; card b's date has no fraction and passes through unchanged. In the case for migration 9,
// 'fsrs-parameters:u1' would be lost to a LIKE pattern with a bare underscore, which matches any
// character, and 'fsrs_parameters_old' to a prefix match that ignores the colon.
const DataCase kDataCases[] = {
    {"2: stage 8 becomes known, other cards stay learning", 2, 2, kStagedCards,
     "SELECT id || ':' || status FROM cards ORDER BY id", "a:known|b:learning|c:learning"},
    {"2: a learning card without a next review is due now; the others keep theirs", 2, 2,
     kStagedCards,
     "SELECT id || ':' || CASE WHEN next_review_at IS NULL THEN 'none' "
     "WHEN next_review_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
     "[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]+00:00' THEN 'now' "
     "ELSE next_review_at END FROM cards ORDER BY id",
     "a:none|b:2026-01-01 00:00:00+00:00|c:now"},
    {"2: the stage column is gone", 2, 2, kStagedCards,
     "SELECT count(*) FROM pragma_table_info('cards') WHERE name = 'srs_stage'", "0"},
    {"7: every card pull cursor is reset, the review cursor kept", 7, 7,
     "INSERT INTO accounts (user_id, email, token, synced_at, reviews_synced_at) VALUES "
     "('u1', 'a@b', 't', '2026-05-01 00:00:00+00:00', '2026-05-02 00:00:00+00:00')",
     "SELECT coalesce(synced_at, 'NULL') || ',' || reviews_synced_at FROM accounts",
     "NULL,2026-05-02 00:00:00+00:00"},
    {"8: a review takes its card's user, else the account's", 8, 8,
     "INSERT INTO accounts (user_id, email, token) VALUES ('acct', 'a@b', 't');"
     "INSERT INTO cards (id, user_id, entry_id, target_lang, inserted_at, updated_at) VALUES "
     "('owned', 'owner', 'e', 'eng', 't', 't'), ('guest', NULL, 'e', 'eng', 't', 't');"
     "INSERT INTO reviews (id, card_id, rating, reviewed_at) VALUES "
     "('r1', 'owned', 3, 't'), ('r2', 'guest', 3, 't'), ('r3', 'gone', 1, 't')",
     "SELECT id || ':' || user_id FROM reviews ORDER BY id", "r1:owner|r2:acct|r3:acct"},
    {"8: without an account a guest review keeps no user", 8, 8, kCardsAndReviews,
     "SELECT id || ':' || coalesce(user_id, 'NULL') FROM reviews ORDER BY id",
     "r1:owner|r2:NULL|r3:NULL"},
    {"8: the device's parameters move under the account's user id", 8, 8,
     "INSERT INTO accounts (user_id, email, token) VALUES ('acct', 'a@b', 't');"
     "INSERT INTO settings (key, value) VALUES ('fsrs_parameters', '[1]'), ('install_id', 'i')",
     "SELECT key || '=' || value FROM settings ORDER BY key",
     "fsrs_parameters:acct=[1]|install_id=i"},
    {"8: without an account the parameters keep their key", 8, 8,
     "INSERT INTO settings (key, value) VALUES ('fsrs_parameters', '[1]')",
     "SELECT key FROM settings ORDER BY key", "fsrs_parameters"},
    {"9: every stored parameter set is deleted, other keys kept", 9, 9,
     "INSERT INTO settings (key, value) VALUES ('fsrs_parameters', '[1]'), "
     "('fsrs_parameters:u1', '[2]'), ('fsrs_parameters:', '[3]'), ('fsrs-parameters:u1', 'x'), "
     "('fsrs_parameters_old', 'y'), ('install_id', 'i')",
     "SELECT key FROM settings ORDER BY key", "fsrs-parameters:u1|fsrs_parameters_old|install_id"},
    {"8 and 9 in one start: nothing of the parameters is left", 8, 9,
     "INSERT INTO accounts (user_id, email, token) VALUES ('acct', 'a@b', 't');"
     "INSERT INTO settings (key, value) VALUES ('fsrs_parameters', '[1]')",
     "SELECT count(*) FROM settings", "0"},
};

TEST(Migrations, ChangeTheRowsAlreadyStored) {
  for (const DataCase& data : kDataCases) {
    // Adds the case's description to every failure in this iteration, including those raised
    // inside migrate and rows_of, whose own lines are the same for all cases.
    SCOPED_TRACE(data.what);
    TempDir dir("migrations");
    sqlite::Connection connection = open_plain(dir.file("user.db"));
    // before is 1-based: for 2 this applies first(1), leaving migration 2 as the next one to run.
    migrate(connection, first(data.before - 1));
    ASSERT_TRUE(connection.execute(data.rows_sql).ok());
    // The list starts again from migration 1; those already recorded in schema_migrations are
    // skipped, so just before to until run on the new rows.
    migrate(connection, first(data.until));
    EXPECT_EQ(rows_of(connection, data.check_sql), data.expected);
  }
}

TEST(Migrations, AFreshDatabaseHoldsOnlyTheLeaseRow) {
  TempDir dir("migrations");
  sqlite::Connection connection = open_plain(dir.file("user.db"));
  migrate(connection, embedded_migrations());
  EXPECT_EQ(rows_of(connection,
                    "SELECT id || ',' || coalesce(holder, 'NULL') || ',' || "
                    "coalesce(expires_at, 'NULL') FROM sync_lease"),
            "1,NULL,NULL");
  // Counts cannot be negative, so a sum of 0 proves all seven tables empty.
  EXPECT_EQ(rows_of(connection,
                    "SELECT (SELECT count(*) FROM accounts) + (SELECT count(*) FROM cards) + "
                    "(SELECT count(*) FROM reviews) + (SELECT count(*) FROM dictionaries) + "
                    "(SELECT count(*) FROM event_spool) + (SELECT count(*) FROM settings) + "
                    "(SELECT count(*) FROM user_settings)"),
            "0");
}

constexpr Migration kFirst{"2030-01-01-000001_first", "CREATE TABLE first (x);", ""};
// The first two statements succeed before the third fails, so there is a table and a row for the
// rollback to undo.
constexpr Migration kBroken{"2030-01-02-000001_broken",
                            "CREATE TABLE second (x); INSERT INTO second VALUES (1);"
                            "INSERT INTO missing_table VALUES (1);",
                            ""};
// Has the same version as kBroken, so the runner takes it for the same migration, still to be
// applied.
constexpr Migration kMended{"2030-01-02-000001_broken",
                            "CREATE TABLE second (x); INSERT INTO second VALUES (1);", ""};
constexpr Migration kThird{"2030-01-03-000001_third", "CREATE TABLE third (x);", ""};

TEST(MigrationRunner, AFailureRollsBackItsMigrationAndTheNextRunRetriesIt) {
  TempDir dir("migrations");
  sqlite::Connection connection = open_plain(dir.file("user.db"));
  // Listed out of order: the runner sorts by version.
  const Migration broken_run[] = {kThird, kBroken, kFirst};
  // Sorted, the order is kFirst, kBroken, kThird: the first is committed, the second fails, and
  // the third must not be reached.
  auto failed = run_pending_migrations(connection, broken_run);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(),
            "MigrationError { migration: \"2030-01-02-000001_broken\", error: \"preparing "
            "statement: no such table: missing_table\" }");
  // The recorded version is the digits before the underscore without their hyphens:
  // 2030-01-01-000001_first becomes 20300101000001.
  EXPECT_EQ(rows_of(connection, "SELECT version FROM schema_migrations"), "20300101000001");
  // The name filter leaves out the runner's own schema_migrations table. Had the rollback missed
  // the table of the broken migration, "second" would appear here as well.
  EXPECT_EQ(rows_of(connection,
                    "SELECT group_concat(name) FROM sqlite_master WHERE type = "
                    "'table' AND name NOT LIKE 'schema_%'"),
            "first");
  // Autocommit is on only when no transaction is open; one left open would make the BEGIN of the
  // next run fail.
  EXPECT_TRUE(connection.is_autocommit());

  const Migration mended_run[] = {kFirst, kMended, kThird};
  auto ran = run_pending_migrations(connection, mended_run);
  ASSERT_TRUE(ran.ok()) << ran.error().chain();
  // kFirst is already recorded, so only the mended migration and the third one count.
  EXPECT_EQ(*ran, 2u);
  EXPECT_EQ(rows_of(connection, "SELECT version FROM schema_migrations ORDER BY version"),
            "20300101000001|20300102000001|20300103000001");
  // A single row shows that the insert of the failed attempt did not survive next to that of the
  // retry.
  EXPECT_EQ(rows_of(connection, "SELECT x FROM second"), "1");
}

TEST(MigrationRunner, RecordedVersionsWithoutAMigrationAreIgnored) {
  TempDir dir("migrations");
  sqlite::Connection connection = open_plain(dir.file("user.db"));
  migrate(connection, first(5));
  // This version sorts after the embedded ones, as if a program with more migrations had used the
  // file before.
  ASSERT_TRUE(
      connection.execute("INSERT INTO schema_migrations (version) VALUES ('29990101000001')").ok());
  auto ran = run_pending_migrations(connection);
  ASSERT_TRUE(ran.ok()) << ran.error().chain();
  // Five of the nine embedded migrations are recorded, so four remain; a runner that took the
  // highest recorded version as its position would apply none.
  EXPECT_EQ(*ran, 4u);
  // 5 applied at first, 1 foreign row and 4 new ones make 10: the foreign row is neither removed
  // nor replaced.
  EXPECT_EQ(rows_of(connection, "SELECT count(*) FROM schema_migrations"), "10");
  EXPECT_EQ(rows_of(connection, "SELECT count(*) FROM sqlite_master WHERE name = 'user_settings'"),
            "1");
}

TEST(MigrationRunner, AnUnreadableBookkeepingTableFailsWithTheRunnersForm) {
  TempDir dir("migrations");
  sqlite::Connection connection = open_plain(dir.file("user.db"));
  // The table exists but has no version column, so the run fails before any migration is chosen,
  // and the error names a step instead of a migration.
  ASSERT_TRUE(connection.execute("CREATE TABLE schema_migrations (other TEXT)").ok());
  auto ran = run_pending_migrations(connection);
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error().message(),
            "MigrationError { step: \"reading applied versions\", error: \"preparing statement: "
            "no such column: version\" }");
}

// Runs the whole migration list on a second connection the moment the first one starts its first
// migration transaction: the two processes of the program starting together.
struct RacingMigrator {
  std::string path;
  // Limits the race to the first matching statement, since the traced connection may begin further
  // transactions afterwards.
  bool done = false;
  std::string error;

  static int on_statement(unsigned, void* context, void* statement, void*) {
    auto* self = static_cast<RacingMigrator*>(context);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    // SQLite reports a statement as it starts to run, before BEGIN IMMEDIATE has taken the write
    // lock, so the other connection can still write. The text must match exactly: if the runner
    // worded its BEGIN differently, done would stay false and the test would fail.
    if (self->done || sql == nullptr || std::string_view(sql) != "BEGIN IMMEDIATE") return 0;
    self->done = true;
    // This connection has no trace callback, so its own BEGIN IMMEDIATE does not lead back here.
    // It migrates to the end and closes before the traced statement goes on.
    auto other = sqlite::Connection::open(self->path);
    if (!other.ok()) {
      self->error = other.error().chain();
      return 0;
    }
    auto ran = run_pending_migrations(*other);
    if (!ran.ok()) self->error = ran.error().chain();
    return 0;
  }
};

TEST(MigrationRunner, AMigrationAppliedMeanwhileByAnotherProcessIsNotRunAgain) {
  TempDir dir("migrations");
  RacingMigrator racer{dir.file("user.db"), false, {}};
  sqlite::Connection connection = open_plain(racer.path);
  ASSERT_TRUE(connection.execute("PRAGMA busy_timeout = 3000").ok());
  // SQLite keeps the bare pointer to racer, so racer has to outlive the tracing, which is switched
  // off again right after the run.
  sqlite3_trace_v2(connection.handle(), SQLITE_TRACE_STMT, &RacingMigrator::on_statement, &racer);
  auto ran = run_pending_migrations(connection);
  sqlite3_trace_v2(connection.handle(), 0, nullptr, nullptr);
  ASSERT_TRUE(racer.done);
  EXPECT_EQ(racer.error, "");
  ASSERT_TRUE(ran.ok()) << ran.error().chain();
  // The first connection found work to do and opened a transaction, yet all nine migrations were
  // in place once it held the lock, so it must count none as its own.
  EXPECT_EQ(*ran, 0u);
  EXPECT_EQ(rows_of(connection, "SELECT count(*) FROM schema_migrations"), "9");
}

// Through the start-up: the failure is init's error as it stands, and the next start resumes.
TEST(MigrationRunner, InitFailsWithTheRunnersErrorAndTheNextStartResumes) {
  TempDir dir("migrations");
  db::InitOptions options;
  options.pool.connection_timeout = 30s;
  {
    // Uses establish_encrypted instead of open_plain because db::init_device opens this same file
    // next. The block closes the connection before that.
    auto connection = sqlite::native::establish_encrypted(dir.file("user.db"));
    ASSERT_TRUE(connection.ok()) << connection.error().chain();
    migrate(*connection, first(5));
    // Stands in the way of migration 6.
    ASSERT_TRUE(connection->execute("CREATE TABLE user_settings (kind TEXT)").ok());
  }
  {
    auto pool = db::init_device(dir.path(), 1, options);
    ASSERT_FALSE(pool.ok());
    // The whole chain is compared, so any context that init_device put around the runner's error
    // would fail here.
    EXPECT_EQ(pool.error().chain(),
              "MigrationError { migration: \"2026-09-12-000002_user_settings\", error: "
              "\"preparing statement: table user_settings already exists\" }");
  }
  {
    auto connection = sqlite::native::establish_encrypted(dir.file("user.db"));
    ASSERT_TRUE(connection.ok()) << connection.error().chain();
    // Still the 5 from the preparation: the failed start neither recorded migration 6 nor went on
    // to the later ones.
    EXPECT_EQ(rows_of(*connection, "SELECT count(*) FROM schema_migrations"), "5");
    ASSERT_TRUE(connection->execute("DROP TABLE user_settings").ok());
  }
  auto pool = db::init_device(dir.path(), 1, options);
  ASSERT_TRUE(pool.ok()) << pool.error().chain();
  auto connection = (*pool)->get();
  ASSERT_TRUE(connection.ok());
  EXPECT_EQ(rows_of(*connection, "SELECT count(*) FROM schema_migrations"), "9");
  // These are the columns made by migration 6; the table that stood in its way had only kind.
  EXPECT_EQ(
      rows_of(*connection, "SELECT group_concat(name) FROM pragma_table_info('user_settings')"),
      "kind,value,updated_at,pending");
}

}  // namespace
}  // namespace zari::schema

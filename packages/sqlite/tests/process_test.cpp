// Behaviour across processes: files read by an independent implementation and written by it,
// nothing readable on disk or in the temporary directory, two writers, and a writer killed in the
// middle of a transaction. Child processes are this test binary run again with a role.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "nemlo_testing/child_roles.h"
#include "sqlite/native.h"
#include "store_test_support.h"

namespace sqlite {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::count_of;
using testing::read_file;
using testing::TempDir;

constexpr const char* kPassphrase = "dGVzdC1wYXNzcGhyYXNlLW9mLXRoZS1zdG9yZS10ZXN0cw==";
constexpr const char* kRoleVariable = "NEMLO_STORE_CHILD";

Connection keyed(const std::string& path) {
  auto connection = native::establish_encrypted(path, kPassphrase);
  if (!connection.ok()) {
    std::fprintf(stderr, "%s\n", connection.error().chain().c_str());
    std::exit(3);
  }
  if (!connection->execute("PRAGMA busy_timeout = 3000; PRAGMA journal_mode = WAL;").ok()) {
    std::exit(4);
  }
  return std::move(connection).value();
}

void must(const common::Status& status) {
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.error().chain().c_str());
    std::exit(5);
  }
}

// Runs this binary as a child with `role` (fields separated by '|'); its pid.
pid_t spawn_child(const std::string& role) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv(kRoleVariable, role.c_str(), 1);
    if (FILE* quiet = std::freopen("/dev/null", "w", stdout); quiet == nullptr) _exit(126);
    const std::string argument = nemlo_testing::child_argument("StoreChild");
    execl("/proc/self/exe", "child", argument.c_str(), nullptr);
    _exit(127);
  }
  return pid;
}

int wait_child(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t bar = text.find('|', start);
    parts.push_back(text.substr(start, bar - start));
    if (bar == std::string::npos) return parts;
    start = bar + 1;
  }
}

// Commits one row per transaction for a while; writes how many it committed.
void run_writer(const std::string& path, const std::string& tag, int seconds) {
  Connection db = keyed(path);
  auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::int64_t committed = 0;
  while (std::chrono::steady_clock::now() < stop) {
    must(with_transaction(db, [&](Connection& c) -> common::Status {
      NEMLO_TRY(c.run("INSERT INTO log (tag, n) VALUES (?, ?)", tag, committed + 1));
      return common::ok();
    }));
    ++committed;
    // This writer sees all of its own commits at any moment.
    auto own = count_of(db, "SELECT count(*) FROM log WHERE tag = '" + tag + "'");
    if (!own.ok() || *own != committed) std::exit(6);
    // SQLite's lock has no queue: a writer that commits back to back can starve the other past
    // its busy time-out on a loaded machine. Real writers pause between transactions.
    std::this_thread::sleep_for(2ms);
  }
  std::ofstream(path + "." + tag) << committed;
}

// Commits rows, then dies by SIGKILL inside a large open transaction.
void run_killed(const std::string& path, const std::string& ready) {
  Connection db = keyed(path);
  must(db.execute("PRAGMA cache_size = 8"));  // spill uncommitted pages into the WAL
  for (int i = 1; i <= 50; ++i) {
    must(db.run("INSERT INTO log (tag, n) VALUES ('committed', ?)", i).ok()
             ? common::ok()
             : common::Error("insert"));
  }
  auto transaction = Transaction::begin(db);
  for (int i = 1; i <= 3000; ++i) {
    must(db.run("INSERT INTO log (tag, n, body) VALUES ('uncommitted', ?, ?)", i,
                std::string(500, 'u'))
                 .ok()
             ? common::ok()
             : common::Error("insert"));
  }
  std::ofstream(ready) << "ready";
  while (true) std::this_thread::sleep_for(1s);
}

// In rollback-journal mode, changes every row inside one transaction whose pages spill into the
// file (a tiny cache), then waits to be killed with the transaction open.
void run_journal_killed(const std::string& path, const std::string& ready) {
  auto connection = native::establish_encrypted(path, kPassphrase);
  if (!connection.ok()) std::exit(3);
  Connection& db = *connection;
  must(
      db.execute("PRAGMA journal_mode = DELETE; PRAGMA cache_size = 4; BEGIN;"
                 "UPDATE log SET body = 'changed' || body; DELETE FROM log WHERE id % 3 = 0;"));
  std::ofstream(ready) << "ready";
  while (true) std::this_thread::sleep_for(1s);
}

// A data directory whose rows carry `marker`, with temporary data forced by a sort and temp tables.
void run_marker(const std::string& dir, const std::string& marker) {
  auto pool = native::create_pool(dir + "/user.db", dir + "/dictionary.db", 2, {},
                                  [] { return common::SecretText(kPassphrase); });
  if (!pool.ok()) std::exit(7);
  auto connection = (*pool)->get();
  Connection& db = *connection;
  must(
      db.execute("CREATE TABLE m (id INTEGER PRIMARY KEY, body TEXT); PRAGMA cache_size = 4;"
                 "CREATE TABLE dict.d (body TEXT);"));
  auto transaction = Transaction::begin(db);
  for (int i = 0; i < 2000; ++i) {
    std::string body = marker + std::to_string(i) + std::string(200, 'm');
    must(db.run("INSERT INTO m (body) VALUES (?)", body).ok() ? common::ok() : common::Error("m"));
    must(db.run("INSERT INTO dict.d (body) VALUES (?)", body).ok() ? common::ok()
                                                                   : common::Error("d"));
  }
  must(transaction->commit());
  must(
      db.execute("CREATE TEMP TABLE t AS SELECT body FROM m;"
                 "CREATE INDEX temp.t_body ON t (body);"));
  auto sorted = db.query_all("SELECT body FROM m ORDER BY substr(body, 5) DESC",
                             [](const Row& row) { return row.text(0); });
  if (!sorted.ok() || sorted->size() != 2000) std::exit(8);
  std::ofstream(dir + "/../marker-done") << "done";
  while (true) std::this_thread::sleep_for(1s);  // killed while its files are open
}

// Commits 1000 rows in ten transactions in WAL mode, then dies by SIGKILL before any checkpoint.
void run_wal_killed(const std::string& path) {
  Connection db = keyed(path);
  must(
      db.execute("PRAGMA wal_autocheckpoint = 0;"
                 "CREATE TABLE items (id INTEGER PRIMARY KEY, text TEXT NOT NULL)"));
  for (int batch = 0; batch < 10; ++batch) {
    must(with_transaction(db, [&](Connection& c) -> common::Status {
      for (int i = batch * 100 + 1; i <= batch * 100 + 100; ++i) {
        NEMLO_TRY(c.run("INSERT INTO items VALUES (?, ?)", i, "logged here " + std::to_string(i)));
      }
      return common::ok();
    }));
  }
  raise(SIGKILL);
}

// Commits transactions for ever: each inserts rows of random sizes, rewrites some of them in
// the same transaction (a small cache spills and re-spills pages into the WAL), records itself in
// `acks`, and is acknowledged by a line in `ack_path` once committed; checkpoints now and then.
void run_commit_loop(const std::string& path, const std::string& ack_path) {
  Connection db = keyed(path);
  must(db.execute(
      "PRAGMA cache_size = 8; PRAGMA wal_autocheckpoint = 0;"
      "CREATE TABLE IF NOT EXISTS items (id INTEGER PRIMARY KEY, seq INTEGER, body TEXT);"
      "CREATE TABLE IF NOT EXISTS acks (seq INTEGER PRIMARY KEY, rows INTEGER,"
      " total INTEGER)"));
  auto last = count_of(db, "SELECT coalesce(max(seq), 0) FROM acks");
  if (!last.ok()) std::exit(9);
  std::FILE* acks = std::fopen(ack_path.c_str(), "a");
  std::mt19937 random(static_cast<unsigned>(getpid()));
  std::fprintf(acks, "opened\n");
  std::fflush(acks);
  for (std::int64_t seq = *last + 1;; ++seq) {
    int rows = 5 + static_cast<int>(random() % 20);
    std::int64_t total = 0;
    must(with_transaction(db, [&](Connection& c) -> common::Status {
      for (int i = 0; i < rows; ++i) {
        std::string body(10 + random() % 3000, static_cast<char>('a' + seq % 26));
        total += static_cast<std::int64_t>(body.size());
        NEMLO_TRY(c.run("INSERT INTO items (seq, body) VALUES (?, ?)", seq, body));
      }
      // Rewrite this transaction's rows: pages already spilled are written again.
      NEMLO_TRY(c.run("UPDATE items SET body = upper(body) WHERE seq = ?", seq));
      NEMLO_TRY(c.run("INSERT INTO acks VALUES (?, ?, ?)", seq, rows, total));
      return common::ok();
    }));
    std::fprintf(acks, "%lld\n", static_cast<long long>(seq));
    std::fflush(acks);
    if (seq % 7 == 0) must(db.execute("PRAGMA wal_checkpoint(PASSIVE)"));
    if (seq % 23 == 0) must(db.execute("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
}

NEMLO_CHILD_ROLE(StoreChild) {
  const char* role = std::getenv(kRoleVariable);
  ASSERT_NE(role, nullptr) << "a child role needs " << kRoleVariable;
  std::vector<std::string> fields = split(role);
  if (fields[0] == "writer") run_writer(fields[1], fields[2], std::stoi(fields[3]));
  if (fields[0] == "killed") run_killed(fields[1], fields[2]);
  if (fields[0] == "journal-killed") run_journal_killed(fields[1], fields[2]);
  if (fields[0] == "marker") run_marker(fields[1], fields[2]);
  if (fields[0] == "wal-killed") run_wal_killed(fields[1]);
  if (fields[0] == "commit-loop") run_commit_loop(fields[1], fields[2]);
  std::exit(0);
}

void create_log(const std::string& path) {
  Connection db = keyed(path);
  ASSERT_TRUE(
      db.execute("CREATE TABLE log (id INTEGER PRIMARY KEY, tag TEXT, n INTEGER, body TEXT)").ok());
}

void wait_for_file(const std::string& path) {
  for (int i = 0; i < 600 && !fs::exists(path); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(path)) << path;
}

TEST(StoreProcesses, TwoWritersBothSeeEveryCommit) {
  TempDir dir;
  std::string path = dir.file("shared.db");
  create_log(path);
  pid_t a = spawn_child("writer|" + path + "|a|3");
  pid_t b = spawn_child("writer|" + path + "|b|3");
  ASSERT_EQ(wait_child(a), 0);
  ASSERT_EQ(wait_child(b), 0);
  std::int64_t committed_a = std::stoll(read_file(path + ".a"));
  std::int64_t committed_b = std::stoll(read_file(path + ".b"));
  EXPECT_GT(committed_a, 10);
  EXPECT_GT(committed_b, 10);
  Connection db = keyed(path);
  EXPECT_EQ(*count_of(db, "SELECT count(*) FROM log WHERE tag = 'a'"), committed_a);
  EXPECT_EQ(*count_of(db, "SELECT max(n) FROM log WHERE tag = 'b'"), committed_b);
  EXPECT_EQ(*count_of(db, "SELECT count(*) FROM log"), committed_a + committed_b);
}

TEST(StoreProcesses, KilledWriterLeavesCommittedRowsOnly) {
  TempDir dir;
  std::string path = dir.file("killed.db");
  create_log(path);
  pid_t child = spawn_child("killed|" + path + "|" + dir.file("ready"));
  wait_for_file(dir.file("ready"));
  kill(child, SIGKILL);
  EXPECT_EQ(wait_child(child), -SIGKILL);
  EXPECT_GT(fs::file_size(path + "-wal"), 100'000u);  // the open transaction reached the WAL

  Connection db = keyed(path);
  EXPECT_EQ(*count_of(db, "SELECT count(*) FROM log WHERE tag = 'committed'"), 50);
  EXPECT_EQ(*count_of(db, "SELECT count(*) FROM log WHERE tag = 'uncommitted'"), 0);
  auto check = db.query_one("PRAGMA integrity_check", [](const Row& row) { return row.text(0); });
  EXPECT_EQ(*check, "ok");
}

// A writer killed in rollback-journal mode leaves a hot journal of encrypted page images; the
// next connection plays it back decrypted, to exactly the rows before the transaction.
TEST(StoreProcesses, KilledWriterInRollbackModeIsRolledBack) {
  TempDir dir;
  std::string path = dir.file("journal.db");
  const std::string marker = "JOURNALED-ROW-";
  {
    auto db = native::establish_encrypted(path, kPassphrase);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(
        db->execute("PRAGMA journal_mode = DELETE;"
                    "CREATE TABLE log (id INTEGER PRIMARY KEY, tag TEXT, n INTEGER, body TEXT)")
            .ok());
    auto transaction = Transaction::begin(*db);
    for (int i = 1; i <= 1500; ++i) {
      ASSERT_TRUE(
          db->run("INSERT INTO log (n, body) VALUES (?, ?)", i, marker + std::to_string(i)).ok());
    }
    ASSERT_TRUE(transaction->commit().ok());
  }
  pid_t child = spawn_child("journal-killed|" + path + "|" + dir.file("ready"));
  wait_for_file(dir.file("ready"));
  kill(child, SIGKILL);
  EXPECT_EQ(wait_child(child), -SIGKILL);
  std::string journal = read_file(path + "-journal");
  EXPECT_GT(journal.size(), 8 * 4096u) << "the open transaction left a hot journal";
  EXPECT_EQ(journal.find(marker), std::string::npos) << "a journal page was stored readable";

  auto db = native::establish_encrypted(path, kPassphrase);
  ASSERT_TRUE(db.ok());
  auto rows = count_of(*db, "SELECT count(*) FROM log");
  ASSERT_TRUE(rows.ok()) << rows.error().chain();
  EXPECT_EQ(*rows, 1500);
  EXPECT_EQ(*count_of(*db, "SELECT count(*) FROM log WHERE body = 'JOURNALED-ROW-' || n"), 1500);
  auto check = db->query_one("PRAGMA integrity_check", [](const Row& row) { return row.text(0); });
  EXPECT_EQ(*check, "ok");
  EXPECT_FALSE(fs::exists(path + "-journal"));
}

TEST(StoreProcesses, MarkerTextReachesNoFile) {
  TempDir dir;
  fs::create_directories(dir.path() / "data");
  fs::create_directories(dir.path() / "tmp");
  std::string marker = "MARKER-" + std::to_string(getpid()) + "-Zq";
  setenv("SQLITE_TMPDIR", dir.file("tmp").c_str(), 1);
  pid_t child = spawn_child("marker|" + dir.file("data") + "|" + marker);
  unsetenv("SQLITE_TMPDIR");
  wait_for_file(dir.file("marker-done"));
  // Look while the child still has its files open (WAL, shared memory), then after it died.
  for (int pass = 0; pass < 2; ++pass) {
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      if (!entry.is_regular_file()) continue;
      ++files;
      EXPECT_EQ(read_file(entry.path()).find(marker), std::string::npos) << entry.path();
    }
    EXPECT_GE(files, 4u);  // user.db, dictionary.db and their WAL at least
    if (pass == 0) {
      kill(child, SIGKILL);
      wait_child(child);
    }
  }
  EXPECT_TRUE(fs::is_empty(dir.path() / "tmp"));
}

// The last line of `path`.
std::string last_line(const std::string& path) {
  std::string text = read_file(path);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::size_t newline = text.rfind('\n');
  return newline == std::string::npos ? text : text.substr(newline + 1);
}

// SIGKILLs at random moments of commits, checkpoints and the recovery of the WAL the previous
// kill left: every round the files open intact with every acknowledged commit present whole.
TEST(StoreProcesses, RandomKillsLoseNoAcknowledgedCommit) {
  TempDir dir;
  std::string path = dir.file("killed.db");
  std::string ack_path = dir.file("acks");
  std::mt19937 random(static_cast<unsigned>(getpid()));
  std::optional<Connection> keeper;  // holds the file's keys, so each check derives none
  std::int64_t acknowledged = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(ack_path);
    pid_t child = spawn_child("commit-loop|" + path + "|" + ack_path);
    // Opening derives the keys and, under the sanitizers on a loaded machine, takes seconds.
    for (int i = 0; i < 12000 && read_file(ack_path).empty(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(read_file(ack_path).empty()) << "the child never opened the database";
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40'000));
    kill(child, SIGKILL);
    ASSERT_EQ(wait_child(child), -SIGKILL);
    std::string last = last_line(ack_path);
    if (last != "opened") acknowledged = std::stoll(last);

    fs::path copy = dir.path() / "check";
    fs::remove_all(copy);
    fs::create_directories(copy);
    for (const char* suffix : {"", "-wal"}) {
      if (fs::exists(path + suffix)) fs::copy_file(path + suffix, copy.string() + "/c.db" + suffix);
    }
    Connection db = keyed(copy.string() + "/c.db");
    if (!keeper) keeper.emplace(keyed(copy.string() + "/c.db"));
    auto check = db.query_one("PRAGMA integrity_check", [](const Row& r) { return r.text(0); });
    ASSERT_TRUE(check.ok()) << check.error().chain();
    ASSERT_EQ(*check, "ok");
    auto committed = count_of(db, "SELECT coalesce(max(seq), 0) FROM acks");
    ASSERT_TRUE(committed.ok()) << committed.error().chain();
    EXPECT_GE(*committed, acknowledged);
    EXPECT_LE(*committed, acknowledged + 1);  // committed, killed before its acknowledgement
    EXPECT_EQ(*count_of(db, "SELECT count(*) FROM acks"), *committed);
    EXPECT_EQ(*count_of(db, "SELECT count(*) FROM items"),
              *count_of(db, "SELECT coalesce(sum(rows), 0) FROM acks"));
    EXPECT_EQ(*count_of(db, "SELECT coalesce(sum(length(body)), 0) FROM items"),
              *count_of(db, "SELECT coalesce(sum(total), 0) FROM acks"));
    EXPECT_EQ(*count_of(db, "SELECT count(*) FROM items WHERE body <> upper(body)"), 0);
    acknowledged = *committed;
  }
  RecordProperty("commits", static_cast<int>(acknowledged));
  EXPECT_GT(acknowledged, 0) << "no round got as far as a commit";
}

// ---- the independent implementation ----

fs::path compat_dir() {
  return fs::path(NEMLO_SOURCE_DIR) / "packages/sqlite/tests/compat";
}

std::string run_node(const std::string& arguments) {
  std::string command = "cd '" + compat_dir().string() + "' && node compat.js " + arguments;
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  while (std::size_t read = std::fread(buffer, 1, sizeof(buffer), pipe))
    output.append(buffer, read);
  int status = pclose(pipe);
  if (status != 0) output = "node failed with status " + std::to_string(status) + ": " + output;
  return output;
}

bool compat_installed() {
  return fs::exists(compat_dir() / "node_modules/better-sqlite3-multiple-ciphers");
}
#define SKIP_WITHOUT_COMPAT()                                             \
  if (!compat_installed())                                                \
  GTEST_SKIP() << "the independent implementation is not installed; run " \
                  "`npm ci --prefix packages/sqlite/tests/compat`"

TEST(StoreCompatibility, FilesOpenBothWays) {
  SKIP_WITHOUT_COMPAT();
  TempDir dir;
  {
    Connection db = keyed(dir.file("ours.db"));
    ASSERT_TRUE(db.execute("CREATE TABLE items (id INTEGER PRIMARY KEY, text TEXT NOT NULL)").ok());
    auto transaction = Transaction::begin(db);
    for (int i = 1; i <= 700; ++i) {
      ASSERT_TRUE(db.run("INSERT INTO items VALUES (?, ?)", i,
                         "written here " + std::to_string(i) + std::string(i % 300, 'y'))
                      .ok());
    }
    ASSERT_TRUE(transaction->commit().ok());
  }  // closing checkpoints the WAL into the file
  std::string read_back = run_node("read '" + dir.file("ours.db") + "' '" + kPassphrase + "'");
  EXPECT_NE(read_back.find("\"check\":\"ok\""), std::string::npos) << read_back;
  EXPECT_NE(read_back.find("\"count\":700"), std::string::npos) << read_back;
  EXPECT_NE(read_back.find("\"text\":\"written here 1y\""), std::string::npos) << read_back;

  std::string written = run_node("write '" + dir.file("theirs.db") + "' '" + kPassphrase + "'");
  ASSERT_EQ(written, "");
  Connection db = keyed(dir.file("theirs.db"));
  EXPECT_EQ(*count_of(db, "SELECT count(*) FROM items"), 500);
  EXPECT_EQ(*count_of(db, "SELECT count(*) FROM items_fts WHERE items_fts MATCH '\"elsewhere\"'"),
            500);
  auto text =
      db.query_one("SELECT text FROM items WHERE id = 3", [](const Row& r) { return r.text(0); });
  EXPECT_EQ(*text, "written elsewhere 3 xxx");
  auto check = db.query_one("PRAGMA integrity_check", [](const Row& row) { return row.text(0); });
  EXPECT_EQ(*check, "ok");
}

// A WAL left behind by a killed writer holds committed transactions that the other
// implementation must recover whole, in both directions.
TEST(StoreCompatibility, WalLeftByAKilledWriterIsReadBothWays) {
  SKIP_WITHOUT_COMPAT();
  TempDir dir;
  std::string ours = dir.file("ours.db");
  ASSERT_EQ(wait_child(spawn_child("wal-killed|" + ours)), -SIGKILL);
  ASSERT_GT(fs::file_size(ours + "-wal"), 10 * 4096u);  // the rows are only in the WAL
  std::string read_back = run_node("read '" + ours + "' '" + kPassphrase + "'");
  EXPECT_NE(read_back.find("\"check\":\"ok\""), std::string::npos) << read_back;
  EXPECT_NE(read_back.find("\"count\":1000"), std::string::npos) << read_back;
  EXPECT_NE(read_back.find("\"text\":\"logged here 1000\""), std::string::npos) << read_back;

  std::string theirs = dir.file("theirs.db");
  run_node("write-wal '" + theirs + "' '" + kPassphrase + "'");  // dies by SIGKILL
  ASSERT_GT(fs::file_size(theirs + "-wal"), 10 * 4096u);
  Connection db = keyed(theirs);
  EXPECT_EQ(*count_of(db, "SELECT count(*) FROM items"), 1000);
  auto text = db.query_one("SELECT text FROM items WHERE id = 1000",
                           [](const Row& r) { return r.text(0); });
  EXPECT_EQ(*text, "logged elsewhere 1000");
  auto check = db.query_one("PRAGMA integrity_check", [](const Row& row) { return row.text(0); });
  EXPECT_EQ(*check, "ok");
}

}  // namespace
}  // namespace sqlite

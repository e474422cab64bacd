// The encrypting VFS beside plain SQLite on one workload, and the pool's connection opening.
//
// Each workload benchmark runs the same statements on a plain file and on an encrypted one and
// reports both times and their ratio (goal: at most 1.5; at most 1.3 for commits of about 25
// pages and for the checkpoint of a 100 MB WAL). The full-text prefix query is measured
// twice: on a fresh connection (a cold page cache) and as the program runs it, on a pooled
// connection that stays open (a warm cache), repeating one query or rotating over prefixes. The
// pool benchmarks report the time to the pool's first connection (key derivation included) and to
// a later one (goal: under 10 ms), the later one beside the same pool over plain files. Plain
// and encrypted take turns at going first; each side reports its median and min.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sqlite/native.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using sqlite::Connection;

constexpr const char* kPassphrase = "YmVuY2htYXJrLXBhc3NwaHJhc2Utb2YtdGhlLXN0b3Jl";

fs::path bench_dir() {
  static fs::path dir = [] {
    fs::path path = fs::temp_directory_path() / ("nemlo-bench-vfs-" + std::to_string(getpid()));
    fs::create_directories(path);
    return path;
  }();
  return dir;
}

void check(const common::Status& status) {
  if (!status.ok()) throw std::runtime_error(status.error().chain());
}

Connection open_db(const std::string& path, bool encrypted) {
  auto connection =
      encrypted ? sqlite::native::establish_encrypted(path, kPassphrase) : Connection::open(path);
  if (!connection.ok()) throw std::runtime_error(connection.error().chain());
  check(connection->execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"));
  return std::move(connection).value();
}

void remove_db(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path + suffix);
}

std::string word(std::mt19937& random) {
  std::string text;
  int length = 3 + static_cast<int>(random() % 8);
  for (int i = 0; i < length; ++i) text += static_cast<char>('a' + random() % 26);
  return text;
}

// CPU seconds of this thread so far (the kernel's work on its behalf included).
double thread_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A timed section's start. A work that times itself with it also reports its CPU time, a figure
// the other load of a shared machine disturbs less than the wall time.
struct Stopwatch {
  Clock::time_point wall = Clock::now();
  double cpu = thread_cpu_seconds();
};
double last_cpu_seconds = -1;

// The wall seconds since `start`; keeps the CPU seconds for compare().
double stop(const Stopwatch& start) {
  last_cpu_seconds = thread_cpu_seconds() - start.cpu;
  return std::chrono::duration<double>(Clock::now() - start.wall).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double smallest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

// Times `work` on a plain and an encrypted database, the plain one first in every other
// iteration, and reports each side's median and min and their ratios.
template <class Work>
void compare(benchmark::State& state, Work work) {
  std::vector<double> plain_seconds, cipher_seconds, plain_cpu, cipher_cpu;
  last_cpu_seconds = -1;
  auto run = [&](bool encrypted) {
    (encrypted ? cipher_seconds : plain_seconds).push_back(work(encrypted));
    (encrypted ? cipher_cpu : plain_cpu).push_back(last_cpu_seconds);
  };
  for (auto _ : state) {
    const bool plain_first = plain_seconds.size() % 2 == 0;
    run(!plain_first);
    run(plain_first);
    state.SetIterationTime(cipher_seconds.back());
  }
  state.counters["plain_ms"] = median(plain_seconds) * 1e3;
  state.counters["cipher_ms"] = median(cipher_seconds) * 1e3;
  state.counters["plain_min_ms"] = smallest(plain_seconds) * 1e3;
  state.counters["cipher_min_ms"] = smallest(cipher_seconds) * 1e3;
  state.counters["ratio"] = median(cipher_seconds) / median(plain_seconds);
  state.counters["ratio_of_min"] = smallest(cipher_seconds) / smallest(plain_seconds);
  if (last_cpu_seconds >= 0) {
    state.counters["plain_cpu_ms"] = median(plain_cpu) * 1e3;
    state.counters["cipher_cpu_ms"] = median(cipher_cpu) * 1e3;
  }
}

void BM_Insert10kInOneTransaction(benchmark::State& state) {
  compare(state, [](bool encrypted) {
    std::string path = (bench_dir() / (encrypted ? "insert-c.db" : "insert-p.db")).string();
    remove_db(path);
    Connection db = open_db(path, encrypted);
    check(db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, headword TEXT, body TEXT)"));
    std::mt19937 random(1);
    auto start = Clock::now();
    auto transaction = sqlite::Transaction::begin(db);
    auto insert = db.prepare("INSERT INTO t (headword, body) VALUES (?, ?)");
    for (int i = 0; i < 10'000; ++i) {
      insert->reset();
      insert->bind(1, word(random)).bind(2, std::string(100, 'b'));
      if (!insert->run().ok()) throw std::runtime_error("insert");
    }
    check(transaction->commit());
    return std::chrono::duration<double>(Clock::now() - start).count();
  });
}

void prepare_rows(const std::string& path, bool encrypted, int rows, bool fts) {
  if (fs::exists(path)) return;
  Connection db = open_db(path, encrypted);
  check(db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, headword TEXT, body TEXT)"));
  if (fts) check(db.execute("CREATE VIRTUAL TABLE t_fts USING fts5(headword, content='t')"));
  std::mt19937 random(2);
  auto transaction = sqlite::Transaction::begin(db);
  auto insert = db.prepare("INSERT INTO t (headword, body) VALUES (?, ?)");
  for (int i = 0; i < rows; ++i) {
    insert->reset();
    insert->bind(1, word(random)).bind(2, std::string(100, 'b'));
    if (!insert->run().ok()) throw std::runtime_error("insert");
  }
  if (fts) check(db.execute("INSERT INTO t_fts(t_fts) VALUES('rebuild')"));
  check(transaction->commit());
}

void BM_PointReads10k(benchmark::State& state) {
  compare(state, [](bool encrypted) {
    std::string path = (bench_dir() / (encrypted ? "reads-c.db" : "reads-p.db")).string();
    prepare_rows(path, encrypted, 10'000, false);
    Connection db = open_db(path, encrypted);
    std::mt19937 random(3);
    auto start = Clock::now();
    auto select = db.prepare("SELECT headword FROM t WHERE id = ?");
    std::size_t total = 0;
    for (int i = 0; i < 10'000; ++i) {
      select->reset();
      select->bind(1, static_cast<std::int64_t>(1 + random() % 10'000));
      auto headword = select->query_one([](const sqlite::Row& row) { return row.text(0); });
      total += headword->size();
    }
    benchmark::DoNotOptimize(total);
    return std::chrono::duration<double>(Clock::now() - start).count();
  });
}

void BM_FullTextPrefixOver100k(benchmark::State& state) {
  compare(state, [](bool encrypted) {
    std::string path = (bench_dir() / (encrypted ? "fts-c.db" : "fts-p.db")).string();
    prepare_rows(path, encrypted, 100'000, true);
    Connection db = open_db(path, encrypted);  // a fresh connection: a cold page cache
    auto start = Clock::now();
    auto rows = db.query_all(
        "SELECT t.id, t.headword FROM t_fts JOIN t ON t.id = t_fts.rowid "
        "WHERE t_fts MATCH '\"ka\"*' ORDER BY rank LIMIT 50",
        [](const sqlite::Row& row) { return row.int64(0); });
    if (!rows.ok() || rows->empty()) throw std::runtime_error("fts");
    return std::chrono::duration<double>(Clock::now() - start).count();
  });
}

// The program's pragmas on a connection (journal, sync, page cache, temporary storage).
void apply_program_pragmas(Connection& db, const char* synchronous) {
  check(db.execute("PRAGMA journal_mode = WAL"));
  check(db.execute(std::string("PRAGMA synchronous = ") + synchronous));
  check(db.execute("PRAGMA foreign_keys = ON; PRAGMA temp_store = MEMORY"));
  check(db.execute("PRAGMA cache_size = -16384"));
}

// Counts the WAL frames each commit appends and checkpoints at SQLite's default threshold (1000
// frames), as the automatic checkpoint this hook stands in for would.
struct FrameCounter {
  int last = 0;
  std::int64_t frames = 0;
  static int hook(void* self, sqlite3* db, const char* schema, int in_wal) {
    auto* counter = static_cast<FrameCounter*>(self);
    counter->frames += in_wal > counter->last ? in_wal - counter->last : in_wal;
    counter->last = in_wal;
    if (in_wal >= 1000) {
      sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    return SQLITE_OK;
  }
};

constexpr int kCommitRows = 4'000;  // rows of 1000 bytes: about 1000 leaf pages
constexpr int kCommits = 300;
constexpr int kRowsPerCommit = 25;

// 300 commits, each updating 25 random rows of a 4 MB table (about 25 pages per commit), with the
// program's pragmas and FULL sync; the automatic checkpoints fall inside the timed run.
void BM_Commits25Pages(benchmark::State& state) {
  double pages = 0;
  compare(state, [&](bool encrypted) {
    std::string path = (bench_dir() / (encrypted ? "commits-c.db" : "commits-p.db")).string();
    remove_db(path);
    Connection db = open_db(path, encrypted);
    apply_program_pragmas(db, "FULL");
    check(db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, body BLOB)"));
    check(
        db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
                   "INSERT INTO t (id, body) SELECT i, randomblob(1000) FROM n"));
    check(db.execute("PRAGMA wal_checkpoint(TRUNCATE)"));
    FrameCounter counter;
    sqlite3_wal_hook(db.handle(), FrameCounter::hook, &counter);
    std::mt19937 random(4);
    auto update = db.prepare("UPDATE t SET body = randomblob(1000) WHERE id = ?");
    Stopwatch start;
    for (int commit = 0; commit < kCommits; ++commit) {
      auto transaction = sqlite::Transaction::begin(db);
      for (int row = 0; row < kRowsPerCommit; ++row) {
        update->reset();
        update->bind(1, static_cast<std::int64_t>(1 + random() % kCommitRows));
        if (!update->run().ok()) throw std::runtime_error("update");
      }
      check(transaction->commit());
    }
    double seconds = stop(start);
    sqlite3_wal_hook(db.handle(), nullptr, nullptr);
    pages = static_cast<double>(counter.frames) / kCommits;
    return seconds;
  });
  state.counters["pages_per_commit"] = pages;
}

// A checkpoint (TRUNCATE) of a WAL of about 100 MB into a new database file, as the artifact
// install ends; the install's sync level.
void BM_Checkpoint100MbWal(benchmark::State& state) {
  compare(state, [](bool encrypted) {
    std::string path = (bench_dir() / (encrypted ? "ckpt-c.db" : "ckpt-p.db")).string();
    remove_db(path);
    Connection db = open_db(path, encrypted);
    apply_program_pragmas(db, "NORMAL");
    check(db.execute("PRAGMA wal_autocheckpoint = 0"));
    check(db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, body BLOB)"));
    // 25,000 rows of 3900 bytes: one leaf page each, about 25,600 frames of 4 KiB.
    check(db.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25000) "
        "INSERT INTO t (id, body) SELECT i, randomblob(3900) FROM n"));
    Stopwatch start;
    check(db.execute("PRAGMA wal_checkpoint(TRUNCATE)"));
    return stop(start);
  });
}

constexpr const char* kPrefixQuery =
    "SELECT t.id, t.headword FROM t_fts JOIN t ON t.id = t_fts.rowid "
    "WHERE t_fts MATCH ?1 ORDER BY rank LIMIT 50";

// A pool of one connection over a fresh user.db with the full-text file attached as `dict`, the
// way the program reaches dictionary.db: encrypted through the program's own set-up, or plain.
sqlite::DbPool fts_pool(bool encrypted) {
  fs::path dir = bench_dir() / (encrypted ? "fts-pool-c" : "fts-pool-p");
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string fts_file = (bench_dir() / (encrypted ? "fts-c.db" : "fts-p.db")).string();
  prepare_rows(fts_file, encrypted, 100'000, true);
  std::string user_db = (dir / "user.db").string();
  common::Result<sqlite::DbPool> pool =
      encrypted ? sqlite::native::create_pool(user_db, fts_file, 1, {},
                                              [] { return common::SecretText(kPassphrase); })
                : sqlite::Pool::create(
                      [user_db, fts_file]() -> common::Result<Connection> {
                        NEMLO_TRY_ASSIGN(Connection connection, Connection::open(user_db));
                        NEMLO_TRY(sqlite::native::attach(connection, fts_file, "dict", false));
                        NEMLO_TRY(connection.execute(
                            "PRAGMA main.journal_mode = WAL; PRAGMA dict.journal_mode = WAL"));
                        return connection;
                      },
                      1);
  if (!pool.ok()) throw std::runtime_error(pool.error().chain());
  return std::move(pool).value();
}

// Runs the prefix query for each of `prefixes` on one pooled connection taken per query, as a
// command does; the seconds taken.
double run_prefix_queries(const sqlite::DbPool& pool, const std::vector<std::string>& prefixes) {
  auto start = Clock::now();
  std::size_t found = 0;
  for (const std::string& prefix : prefixes) {
    auto connection = pool->get();
    if (!connection.ok()) throw std::runtime_error(connection.error().chain());
    auto rows = (*connection)
                    ->query_all(
                        kPrefixQuery, [](const sqlite::Row& row) { return row.int64(0); },
                        "\"" + prefix + "\"*");
    if (!rows.ok()) throw std::runtime_error(rows.error().chain());
    found += rows->size();
  }
  benchmark::DoNotOptimize(found);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The warm figures: each pool first runs the whole query set once, then is timed on it.
void warm_prefix_benchmark(benchmark::State& state, const std::vector<std::string>& prefixes) {
  sqlite::DbPool plain = fts_pool(false);
  sqlite::DbPool cipher = fts_pool(true);
  run_prefix_queries(plain, prefixes);
  run_prefix_queries(cipher, prefixes);
  compare(state, [&](bool encrypted) {
    return run_prefix_queries(encrypted ? cipher : plain, prefixes) /
           static_cast<double>(prefixes.size());
  });
}

void BM_FullTextPrefixOver100kWarmPooled(benchmark::State& state) {
  warm_prefix_benchmark(state, std::vector<std::string>(200, "ka"));
}

// 26 x 26 two-letter prefixes: more pages than the default page cache holds, so some reads miss.
void BM_FullTextPrefixOver100kWarmPooledRotating(benchmark::State& state) {
  std::vector<std::string> prefixes;
  for (char a = 'a'; a <= 'z'; ++a) {
    for (char b = 'a'; b <= 'z'; ++b) prefixes.push_back(std::string{a, b});
  }
  warm_prefix_benchmark(state, prefixes);
}

void BM_PoolFirstConnection(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    fs::path dir = bench_dir() / ("pool-" + std::to_string(round++));
    fs::create_directories(dir);
    auto start = Clock::now();
    auto pool =
        sqlite::native::create_pool((dir / "user.db").string(), (dir / "dictionary.db").string(), 4,
                                    {}, [] { return common::SecretText(kPassphrase); });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!pool.ok()) throw std::runtime_error(pool.error().chain());
  }
}

// The pool's set-up of a connection (sqlite::native::ConnectionOptions) without the encryption:
// the later connection's anchor.
common::Result<sqlite::DbPool> plain_pool(const std::string& user_db, const std::string& dict_db) {
  auto factory = [user_db, dict_db]() -> common::Result<Connection> {
    NEMLO_TRY_ASSIGN(
        Connection connection,
        Connection::open_with_vfs(
            user_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr));
    NEMLO_TRY(connection.execute("PRAGMA busy_timeout = 3000"));
    NEMLO_TRY(connection.execute("SELECT count(*) FROM main.sqlite_master"));
    NEMLO_TRY(sqlite::native::attach(connection, dict_db, "dict", false));
    NEMLO_TRY(connection.execute(
        "PRAGMA main.journal_mode = WAL; PRAGMA dict.journal_mode = WAL; PRAGMA foreign_keys = ON; "
        "PRAGMA temp_store = MEMORY; PRAGMA dict.cache_size = -16384; "
        "PRAGMA main.cache_size = -16384"));
    return connection;
  };
  return sqlite::Pool::create(std::move(factory), 1);
}

// A later connection: opened and set up while the process already holds the files' keys (another
// pool on the same files stays open), which is what the pool's worker does on demand; beside the
// same pool over plain files.
void BM_PoolLaterConnection(benchmark::State& state) {
  auto open_pool = [](bool encrypted) {
    fs::path dir = bench_dir() / (encrypted ? "pool-later-c" : "pool-later-p");
    fs::create_directories(dir);
    const std::string user_db = (dir / "user.db").string();
    const std::string dict_db = (dir / "dictionary.db").string();
    return encrypted ? sqlite::native::create_pool(user_db, dict_db, 1, {},
                                                   [] { return common::SecretText(kPassphrase); })
                     : plain_pool(user_db, dict_db);
  };
  auto cipher_keeper = open_pool(true);
  auto plain_keeper = open_pool(false);
  if (!cipher_keeper.ok()) throw std::runtime_error(cipher_keeper.error().chain());
  if (!plain_keeper.ok()) throw std::runtime_error(plain_keeper.error().chain());
  compare(state, [&](bool encrypted) {
    auto start = Clock::now();
    auto pool = open_pool(encrypted);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!pool.ok()) throw std::runtime_error(pool.error().chain());
    return seconds;
  });
}

}  // namespace

BENCHMARK(BM_Insert10kInOneTransaction)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_Commits25Pages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Checkpoint100MbWal)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PointReads10k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FullTextPrefixOver100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FullTextPrefixOver100kWarmPooled)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(5);
BENCHMARK(BM_FullTextPrefixOver100kWarmPooledRotating)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(3);
BENCHMARK(BM_PoolFirstConnection)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PoolLaterConnection)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(bench_dir(), ignored);
  return 0;
}

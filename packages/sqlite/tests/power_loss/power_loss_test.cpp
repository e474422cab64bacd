// Power losses beneath the store: a workload on a connection set up as the program's pool sets
// one up (its pragmas, user.db with dictionary.db attached) is cut at every write, sync,
// truncation and deletion in turn; what the loss keeps of each file is every change since its last
// sync dropped, or torn. After each loss the store must start, pass its integrity checks, hold
// every commit that was acknowledged (and only rows the workload wrote), and take a new commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cipher/key_store.h"
#include "power_loss/power_loss_vfs.h"
#include "sqlite/cipher_vfs.h"
#include "sqlite/native.h"
#include "store_test_support.h"

namespace sqlite {
namespace {

namespace fs = std::filesystem;
namespace power_loss = testing::power_loss;
using namespace std::chrono_literals;

constexpr const char* kPassphrase = "dGVzdC1wYXNzcGhyYXNlLW9mLXRoZS1zdG9yZS10ZXN0cw==";
constexpr const char* kTables[] = {"main.notes", "dict.words"};

// One statement of a workload: a row written (its table and id), or any other statement.
struct Step {
  std::string sql;
  std::optional<std::pair<std::string, int>> row;
};

Step create(const std::string& table) {
  return {"CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, body TEXT NOT NULL)", std::nullopt};
}
// Row bodies of several sizes, some of them spilling to overflow pages.
std::string body_of(int id) {
  return std::string(static_cast<std::size_t>(200 + (id * 1777) % 6000),
                     static_cast<char>('a' + id % 26));
}
Step insert(const std::string& table, int id) {
  return {"INSERT INTO " + table + " (id, body) VALUES (" + std::to_string(id) + ", '" +
              body_of(id) + "')",
          std::make_pair(table, id)};
}
Step sql(std::string statement) {
  return {std::move(statement), std::nullopt};
}

// The store's files, created from nothing or copied from a prepared store.
struct Workload {
  const char* name;
  const char* test_name;
  bool from_prepared;
  std::vector<Step> steps;
};

Workload creation() {
  return {"creation",
          "Creation",
          false,
          {create("main.notes"), create("dict.words"), insert("main.notes", 1),
           insert("dict.words", 1), sql("PRAGMA dict.wal_checkpoint(TRUNCATE)")}};
}

Workload commits_and_checkpoints() {
  return {"commits and checkpoints",
          "CommitsAndCheckpoints",
          true,
          {insert("dict.words", 10), insert("main.notes", 10), insert("dict.words", 11),
           sql("PRAGMA dict.wal_checkpoint(PASSIVE)"), insert("dict.words", 12),
           insert("main.notes", 11), sql("PRAGMA main.wal_checkpoint(TRUNCATE)"),
           insert("dict.words", 13), sql("PRAGMA dict.wal_checkpoint(TRUNCATE)"),
           insert("dict.words", 14)}};
}

// The settings of the pull's batches (and of the dictionary's installation): commits not synced
// at once, then an ordinary commit or a checkpoint that syncs them.
Workload unsynced_batches() {
  return {
      "batches under synchronous NORMAL",
      "UnsyncedBatches",
      true,
      {sql("PRAGMA main.synchronous = NORMAL"), insert("main.notes", 20), insert("main.notes", 21),
       sql("PRAGMA dict.synchronous = NORMAL"), insert("dict.words", 20), insert("dict.words", 21),
       sql("PRAGMA dict.wal_checkpoint(PASSIVE)"), insert("dict.words", 22),
       sql("PRAGMA main.synchronous = FULL"), insert("main.notes", 22), insert("dict.words", 23)}};
}

std::vector<Step> prepared_steps() {
  return {create("main.notes"), create("dict.words"), insert("main.notes", 1),
          insert("dict.words", 1), insert("dict.words", 2)};
}

struct Store {
  std::string user;
  std::string dictionary;
};

common::Result<DbPool> start(const Store& store) {
  PoolSettings settings;
  settings.connection_timeout = 10s;
  return native::create_pool(store.user, store.dictionary, 1, settings,
                             [] { return common::SecretText(kPassphrase); });
}

// Opens a connection as the pool's factory does, without its retries: after a loss none could
// succeed.
common::Result<Connection> open_like_the_pool(const Store& store) {
  NEMLO_TRY(cipher::register_vfs());
  NEMLO_TRY_ASSIGN(Connection connection,
                   Connection::open_with_vfs(cipher::file_uri(store.user),
                                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                 SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                             cipher::kVfsName));
  native::ConnectionOptions options{store.dictionary,
                                    [] { return common::SecretText(kPassphrase); }};
  NEMLO_TRY(options.on_acquire(connection));
  return connection;
}

// Holds the keys of the file's salt, so that the copies of the file share one derivation.
std::shared_ptr<const cipher::PageKeys> hold_keys(const fs::path& file) {
  std::string bytes = testing::read_file(file);
  cipher::Salt salt{};
  EXPECT_GE(bytes.size(), salt.size()) << file;
  std::copy_n(bytes.begin(), std::min(bytes.size(), salt.size()), salt.begin());
  auto keys = cipher::keys_for(kPassphrase, salt);
  EXPECT_TRUE(keys.ok());
  return keys.ok() ? *keys : nullptr;
}

// What a run of steps leaves: the steps acknowledged, and the keys of the files it wrote, held
// so that the start after it need not derive them again.
struct StepsRun {
  std::size_t acknowledged = 0;
  std::vector<std::shared_ptr<const cipher::PageKeys>> keys;
};

// Runs the steps on a new connection until one fails.
StepsRun run_steps(const Store& store, const std::vector<Step>& steps) {
  StepsRun run;
  auto connection = open_like_the_pool(store);
  if (!connection.ok()) return run;
  while (run.acknowledged < steps.size() && connection->execute(steps[run.acknowledged].sql).ok()) {
    ++run.acknowledged;
  }
  // The open connection holds the keys of every salt on disk now: taking them derives nothing.
  for (const std::string& file : {store.user, store.dictionary}) {
    std::error_code failure;
    std::uintmax_t size = fs::file_size(file, failure);
    if (!failure && size >= cipher::kSaltSize) run.keys.push_back(hold_keys(file));
  }
  return run;
}

bool table_exists(Connection& connection, const std::string& table) {
  auto dot = table.find('.');
  auto count = testing::count_of(connection, "SELECT count(*) FROM " + table.substr(0, dot) +
                                                 ".sqlite_master WHERE name = '" +
                                                 table.substr(dot + 1) + "'");
  return count.ok() && *count == 1;
}

// What a table must hold after a loss: its rows in the order written, of which the first
// `durable` were acknowledged durable and the rest (commits under synchronous NORMAL not synced
// since, then the step in flight) may have been lost, the last first.
struct TableRows {
  std::vector<int> ids;
  std::size_t durable = 0;
};

struct Expected {
  std::map<std::string, TableRows> rows;
  std::set<std::string> tables;  // created and acknowledged
};

// The schema a step writes or sets: "main" or "dict".
std::string schema_of(const Step& step) {
  if (step.row) return step.row->first.substr(0, step.row->first.find('.'));
  std::size_t start = step.sql.starts_with("PRAGMA ") ? 7 : step.sql.find(' ', 7) + 1;
  return step.sql.substr(start, step.sql.find('.', start) - start);
}

std::string table_of(const std::string& schema) {
  return schema == "main" ? "main.notes" : "dict.words";
}

// Under synchronous NORMAL a commit is durable once a later commit under FULL or a checkpoint has
// synced the WAL; under FULL at once.
Expected expected_after(const std::vector<Step>& steps, std::size_t acknowledged) {
  Expected expected;
  std::set<std::string> normal;  // schemas under synchronous NORMAL
  for (std::size_t i = 0; i < steps.size() && i <= acknowledged; ++i) {
    const Step& step = steps[i];
    const std::string schema = schema_of(step);
    TableRows& rows = expected.rows[table_of(schema)];
    if (i == acknowledged) {
      if (step.row) rows.ids.push_back(step.row->second);
      break;
    }
    if (step.sql.find(".synchronous = NORMAL") != std::string::npos) normal.insert(schema);
    if (step.sql.find(".synchronous = FULL") != std::string::npos) normal.erase(schema);
    if (step.sql.starts_with("CREATE TABLE ")) expected.tables.insert(table_of(schema));
    if (step.row) rows.ids.push_back(step.row->second);
    bool syncs = (step.row && normal.count(schema) == 0) ||
                 step.sql.find("wal_checkpoint") != std::string::npos;
    if (syncs) rows.durable = rows.ids.size();
  }
  return expected;
}

// Checks one table's rows against what was acknowledged; a failure names what is wrong.
std::string check_rows(Connection& connection, const std::string& table, const Expected& expected) {
  auto found = connection.query_all(
      "SELECT id, body FROM " + table + " ORDER BY id",
      [](const Row& row) { return std::make_pair(row.int32(0), row.text(1)); });
  if (!found.ok()) return table + ": " + found.error().chain();
  TableRows wanted = expected.rows.count(table) ? expected.rows.at(table) : TableRows{};
  for (std::size_t i = 0; i < found->size(); ++i) {
    auto [id, body] = (*found)[i];
    if (i >= wanted.ids.size() || wanted.ids[i] != id) {
      return table + ": row " + std::to_string(id) + " was never written, or one before it lost";
    }
    if (body != body_of(id)) return table + ": row " + std::to_string(id) + " damaged";
  }
  if (found->size() < wanted.durable) {
    return table + ": acknowledged row " + std::to_string(wanted.ids[found->size()]) + " lost";
  }
  return {};
}

// Starts the store after a loss and checks it; empty when it holds, else what failed.
std::string check_restart(const Store& store, const Expected& expected) {
  auto pool = start(store);
  if (!pool.ok()) return "start: " + pool.error().chain();
  auto connection = (*pool)->get();
  if (!connection.ok()) return "connection: " + connection.error().chain();
  for (const char* schema : {"main", "dict"}) {
    auto verdict = (*connection)
                       ->query_one(std::string("PRAGMA ") + schema + ".integrity_check",
                                   [](const Row& row) { return row.text(0); });
    if (!verdict.ok()) return std::string(schema) + " integrity: " + verdict.error().chain();
    if (*verdict != "ok") return std::string(schema) + " integrity: " + *verdict;
  }
  for (const std::string table : kTables) {
    if (!table_exists(*connection, table)) {
      if (expected.tables.count(table) != 0) return table + ": acknowledged table lost";
      continue;
    }
    if (std::string failure = check_rows(*connection, table, expected); !failure.empty()) {
      return failure;
    }
  }
  common::Status later =
      (*connection)
          ->execute(
              "CREATE TABLE IF NOT EXISTS main.later (x); INSERT INTO main.later VALUES (1);"
              "CREATE TABLE IF NOT EXISTS dict.later (x); INSERT INTO dict.later VALUES (1)");
  if (!later.ok()) return "commit after the restart: " + later.error().chain();
  return {};
}

void copy_files(const fs::path& from, const fs::path& to) {
  for (const auto& entry : fs::directory_iterator(from)) {
    fs::copy_file(entry.path(), to / entry.path().filename());
  }
}

struct LossCase {
  Workload (*workload)();
  power_loss::Loss loss;
};

void PrintTo(const LossCase& loss_case, std::ostream* out) {
  *out << loss_case.workload().name
       << (loss_case.loss == power_loss::Loss::kDrop ? ", dropped" : ", torn");
}

class PowerLoss : public ::testing::TestWithParam<LossCase> {
 protected:
  void SetUp() override { power_loss::install(); }
};

Store store_in(const fs::path& dir) {
  return {(dir / "user.db").string(), (dir / "dictionary.db").string()};
}

// A new folder `name` holding a copy of the prepared files.
Store fresh_copy(const fs::path& scratch, const std::string& name) {
  fs::path dir = scratch / name;
  fs::create_directory(dir);
  copy_files(scratch / "prepared", dir);
  power_loss::forget_files();
  return store_in(dir);
}

// The events of a clean run of the steps.
std::uint64_t count_events(const fs::path& scratch, const std::string& name,
                           const std::vector<Step>& steps) {
  Store store = fresh_copy(scratch, name);
  power_loss::arm(0);
  EXPECT_EQ(run_steps(store, steps).acknowledged, steps.size());
  return power_loss::events();
}

TEST_P(PowerLoss, EveryStartAfterALossRecoversEveryAcknowledgedCommit) {
  const Workload workload = GetParam().workload();
  testing::TempDir scratch("power-loss");
  fs::create_directory(scratch.path() / "prepared");
  // Commits of the prepared store count as acknowledged; its keys serve every copy of it.
  std::vector<Step> steps = workload.from_prepared ? prepared_steps() : std::vector<Step>{};
  const std::size_t before = steps.size();
  StepsRun prepared;
  if (workload.from_prepared) prepared = run_steps(store_in(scratch.path() / "prepared"), steps);
  ASSERT_EQ(prepared.acknowledged, before);
  steps.insert(steps.end(), workload.steps.begin(), workload.steps.end());
  // The points mean something only if every clean run counts the same events.
  const std::uint64_t events = count_events(scratch.path(), "clean-1", workload.steps);
  ASSERT_EQ(count_events(scratch.path(), "clean-2", workload.steps), events);
  ASSERT_GT(events, 10u);

  for (std::uint64_t point = 1; point <= events; ++point) {
    const std::string name = "point-" + std::to_string(point);
    Store store = fresh_copy(scratch.path(), name);
    power_loss::arm(point);
    StepsRun run = run_steps(store, workload.steps);
    ASSERT_TRUE(power_loss::failed()) << "point " << point;
    power_loss::restore(GetParam().loss, static_cast<std::uint32_t>(point));
    std::string failure = check_restart(store, expected_after(steps, before + run.acknowledged));
    ASSERT_EQ(failure, "") << workload.name << ", power lost at event " << point << " of " << events
                           << " after " << run.acknowledged << " acknowledged steps";
    fs::remove_all(scratch.path() / name);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Workloads, PowerLoss,
    ::testing::Values(LossCase{creation, power_loss::Loss::kDrop},
                      LossCase{creation, power_loss::Loss::kTear},
                      LossCase{commits_and_checkpoints, power_loss::Loss::kDrop},
                      LossCase{commits_and_checkpoints, power_loss::Loss::kTear},
                      LossCase{unsynced_batches, power_loss::Loss::kDrop},
                      LossCase{unsynced_batches, power_loss::Loss::kTear}),
    [](const ::testing::TestParamInfo<LossCase>& param_info) {
      return std::string(param_info.param.workload().test_name) +
             (param_info.param.loss == power_loss::Loss::kDrop ? "Dropped" : "Torn");
    });

}  // namespace
}  // namespace sqlite

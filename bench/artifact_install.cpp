// The dictionary install from its artifact, beside the raw pipeline on the same data.
//
//   bench_artifact_install ARTIFACT_DIR [both [ROUNDS]|install|raw|raw-listed]
//
// ARTIFACT_DIR holds artifact.bin and artifact.json (nemlo-artifact). Every mode fetches the
// artifact from a development backend on loopback that it starts itself. "install" provisions a
// fresh encrypted data directory from it; "raw" streams it through the decryptor and zstd into a
// plain file synced to disk and bulk-copies its six tables into a plain SQLite file with the
// full-text rebuild, no encryption, as durable as the install (WAL, NORMAL sync, checkpoint);
// "raw-listed" does the same under the install's own rules (explicit column lists, its cache,
// the foreign-key check), so that the difference left is the encryption's. Each prints its wall
// time, peak resident memory and peak disk use; "both" (the default) runs each in a child process
// of its own, so the peaks are their own, for ROUNDS rounds (3 by default) whose order turns, and
// prints each one's min and median and the install's ratios to the two floors.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cipher_utils/cipher.h"
#include "darurored/client.h"
#include "darurored/endpoints.h"
#include "darurored/testing.h"
#include "devserver/server.h"
#include "sqlite/connection.h"
#include "sqlite/native.h"
#include "zari/db.h"
#include "zari/dict/replicator.h"
#include "zari/dict/schema.h"
#include "zari/platform/native.h"
#include "zari/sync/progress.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Samples the bytes under a folder until stopped; the peak seen.
class DiskSampler {
 public:
  explicit DiskSampler(fs::path dir) : dir_(std::move(dir)), thread_([this] { run(); }) {}
  ~DiskSampler() { stop(); }
  std::uintmax_t stop() {
    if (thread_.joinable()) {
      done_ = true;
      thread_.join();
    }
    return peak_;
  }

 private:
  void run() {
    while (!done_) {
      sample();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sample();
  }
  void sample() {
    std::uintmax_t total = 0;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(dir_, error)) {
      std::error_code ignored;
      if (item.is_regular_file(ignored)) total += item.file_size(ignored);
    }
    peak_ = std::max(peak_, total);
  }
  fs::path dir_;
  std::atomic<bool> done_{false};
  std::uintmax_t peak_ = 0;
  std::thread thread_;
};

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

fs::path fresh_dir(const std::string& name) {
  fs::path dir =
      fs::temp_directory_path() / ("nemlo-bench-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Where a child leaves the seconds it measured, for the parent's ratio.
constexpr const char* kSecondsVariable = "NEMLO_BENCH_SECONDS_DIR";

void leave_seconds(const char* mode, Clock::duration elapsed) {
  const char* dir = std::getenv(kSecondsVariable);
  if (dir != nullptr) {
    std::ofstream(fs::path(dir) / mode) << std::chrono::duration<double>(elapsed).count();
  }
}

double left_seconds(const fs::path& dir, const char* mode) {
  double seconds = 0;
  std::ifstream(dir / mode) >> seconds;
  return seconds;
}

void report(const char* what, Clock::duration elapsed, std::uintmax_t disk, std::int64_t entries) {
  std::printf("%s: %.2f s, peak RSS %.1f MiB, peak disk %.1f MiB, %lld entries\n", what,
              std::chrono::duration<double>(elapsed).count(), peak_rss_mib(),
              static_cast<double>(disk) / 1048576.0, static_cast<long long>(entries));
}

std::int64_t count_entries(sqlite::Connection& connection, const char* table) {
  return connection
      .query_one(std::string("SELECT count(*) FROM ") + table,
                 [](const sqlite::Row& row) { return row.int64(0); })
      .value();
}

// A development backend on a free loopback port serving the artifact, which the API client
// then talks to; nullptr (after a message) when it cannot start.
std::unique_ptr<devserver::Server> serve(const std::string& artifact_dir) {
  devserver::Options options;
  options.artifact_dir = artifact_dir;
  auto server = devserver::Server::start(options);
  if (!server.ok()) {
    std::fprintf(stderr, "%s\n", server.error().chain().c_str());
    return nullptr;
  }
  darurored::testing::set_api_url((*server)->api_url());
  return std::move(server).value();
}

int run_install(const std::string& artifact_dir) {
  auto server = serve(artifact_dir);
  if (!server) return 1;
  fs::path dir = fresh_dir("install");
  auto pool = zari::db::init_device(dir, 1);
  if (!pool.ok()) {
    std::fprintf(stderr, "%s\n", pool.error().chain().c_str());
    return 1;
  }
  DiskSampler disk(dir);
  auto started = Clock::now();
  auto installed = zari::dict::replicator::provision_under_lease(*pool, [](auto) {});
  auto elapsed = Clock::now() - started;
  std::uintmax_t peak = disk.stop();
  if (!installed.ok() || !*installed) {
    std::fprintf(stderr, "install failed: %s\n",
                 installed.ok() ? "deferred" : installed.error().chain().c_str());
    return 1;
  }
  auto connection = (*pool)->get();
  leave_seconds("install", elapsed);
  report("install (loopback, decrypt, zstd, encrypted copy, fts rebuild)", elapsed, peak,
         count_entries(**connection, "dict.entries"));
  pool->reset();
  fs::remove_all(dir);
  return 0;
}

// Streams the artifact from the backend as the install reads it (one GET on the API client, each
// piece of the body through the decryptor and zstd) into a plain file synced to disk on close.
bool download_plain(const std::string& plain) {
  auto file = zari::platform::native::ArtifactSink::create(plain);
  if (!file.ok()) return false;
  cipher_utils::Decryptor decryptor;
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> zstd(ZSTD_createDCtx(), ZSTD_freeDCtx);
  std::vector<std::uint8_t> output(ZSTD_DStreamOutSize());
  auto decompress = [&](common::ByteView plain_bytes) -> common::Status {
    ZSTD_inBuffer input{plain_bytes.data(), plain_bytes.size(), 0};
    while (input.pos < input.size) {
      ZSTD_outBuffer target{output.data(), output.size(), 0};
      std::size_t rc = ZSTD_decompressStream(zstd.get(), &target, &input);
      if (ZSTD_isError(rc)) return common::Error(ZSTD_getErrorName(rc));
      NEMLO_TRY(file->write_all(common::ByteView(output.data(), target.pos)));
    }
    return common::ok();
  };
  auto url = darurored::joined_url("dictionary/artifact");
  if (!url.ok()) return false;
  darurored::http::Request request;
  request.url = *url + "?schema_version=" + std::to_string(zari::dict::schema::kSchemaVersion);
  request.body_sink = [&](const darurored::http::Response& head, common::ByteView piece) {
    if (head.status != 200) return common::Status(common::Error("artifact request refused"));
    return decryptor.update(piece, decompress);
  };
  auto response = darurored::client_for(false).perform(request);
  if (!response.ok()) {
    std::fprintf(stderr, "artifact download: %s\n", response.error().chain().c_str());
    return false;
  }
  return response->status == 200 && std::move(decryptor).finish().ok() && file->close().ok();
}

// The column names of main.`table`, in order, joined by ", ".
std::string column_list(sqlite::Connection& connection, const char* table) {
  auto names = connection
                   .query_all(
                       "SELECT name FROM pragma_table_xinfo(?1, 'main') ORDER BY cid",
                       [](const sqlite::Row& row) { return row.text(0); }, table)
                   .value();
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// The floor is as durable as the install and reads the same bytes the same way: the artifact
// comes from the same backend over loopback, the plain file is synced before it is read, and the
// copy runs in WAL mode at the install's sync level, ending on a checkpoint.
// `listed`: the copy under the install's own rules, without the encryption: explicit column
// lists (SQLite's whole-record transfer of INSERT ... SELECT * then does not apply), the
// install's page cache, and the foreign-key check.
int run_raw(const std::string& artifact_dir, bool listed) {
  const char* mode = listed ? "raw-listed" : "raw";
  auto server = serve(artifact_dir);
  if (!server) return 1;
  fs::path dir = fresh_dir(mode);
  std::string plain = (dir / "artifact.db").string();
  std::string target = (dir / "dictionary.db").string();
  DiskSampler disk(dir);
  auto started = Clock::now();
  if (!download_plain(plain)) {
    std::fprintf(stderr, "cannot download and unpack the artifact\n");
    return 1;
  }
  auto connection = sqlite::Connection::open(target);
  auto step = [&](const std::string& sql) {
    auto done = connection->execute(sql);
    if (!done.ok()) std::fprintf(stderr, "%s: %s\n", sql.c_str(), done.error().chain().c_str());
    return done.ok();
  };
  bool ok = connection.ok() && step("PRAGMA journal_mode = WAL") &&
            step("PRAGMA synchronous = NORMAL") &&
            (!listed || step("PRAGMA cache_size = -32768")) &&
            sqlite::native::attach(*connection, plain, "src", false).ok() && step("BEGIN") &&
            step(std::string(zari::dict::schema::script()));
  std::vector<std::pair<std::string, std::string>> triggers;
  if (ok) {
    triggers = connection
                   ->query_all("SELECT name, sql FROM main.sqlite_master WHERE type = 'trigger'",
                               [](const sqlite::Row& row) {
                                 return std::make_pair(row.text(0), row.text(1));
                               })
                   .value();
    for (const auto& [name, sql] : triggers) ok = ok && step("DROP TRIGGER " + name);
    for (const char* table : {"entries", "entry_blobs", "inflection_texts", "readings",
                              "inflection_readings", "languages"}) {
      std::string columns = listed ? column_list(*connection, table) : "*";
      std::string into = listed ? std::string(table) + " (" + columns + ")" : table;
      ok = ok && step("INSERT INTO main." + into + " SELECT " + columns + " FROM src." + table);
    }
    for (const auto& [name, sql] : triggers) ok = ok && step(sql);
    for (const char* fts :
         {"entries_fts", "inflections_fts", "readings_fts", "inflection_readings_fts"}) {
      ok = ok && step(std::string("INSERT INTO ") + fts + "(" + fts + ") VALUES('rebuild')");
    }
    if (listed) {
      auto broken = connection->query_optional("PRAGMA main.foreign_key_check",
                                               [](const sqlite::Row& row) { return row.text(0); });
      ok = ok && broken.ok() && !broken->has_value();
    }
    ok = ok && step("COMMIT") && step("DETACH DATABASE src") &&
         step("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  if (!ok) return 1;
  fs::remove(plain);
  auto elapsed = Clock::now() - started;
  std::uintmax_t peak = disk.stop();
  leave_seconds(mode, elapsed);
  report(listed ? "raw, the install's rules (column lists, 32 MiB cache, key check)"
                : "raw (loopback, decrypt, zstd -d, synced plain SQLite copy, fts rebuild)",
         elapsed, peak, count_entries(*connection, "entries"));
  fs::remove_all(dir);
  return 0;
}

// Runs this program in `mode` as a child; its exit status.
int child(const std::string& artifact_dir, const char* mode) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<char*> argv = {self.data(), const_cast<char*>(artifact_dir.c_str()),
                             const_cast<char*>(mode), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// min and median of one mode's seconds over the rounds.
struct Spread {
  double min = 0;
  double median = 0;
};

Spread spread(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return {seconds.front(), seconds[seconds.size() / 2]};
}

// Runs every mode once per round in a child of its own, the order turning by one each round, and
// prints each mode's min and median and the install's ratios to the floors.
int run_rounds(const std::string& dir, int rounds) {
  const std::vector<const char*> modes = {"raw", "raw-listed", "install"};
  std::map<std::string, std::vector<double>> seconds;
  const fs::path left = fresh_dir("seconds");
  setenv(kSecondsVariable, left.c_str(), 1);
  int failed = 0;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < modes.size(); ++i) {
      const char* mode = modes[(i + static_cast<std::size_t>(round)) % modes.size()];
      // No dirty pages of one run are left to be written back during the next.
      ::sync();
      if (child(dir, mode) != 0) {
        ++failed;
        continue;
      }
      seconds[mode].push_back(left_seconds(left, mode));
    }
  }
  std::error_code ignored;
  fs::remove_all(left, ignored);
  if (failed != 0) return 1;
  const Spread install = spread(seconds["install"]);
  std::printf("install    min %.2f s, median %.2f s\n", install.min, install.median);
  for (const char* mode : {"raw", "raw-listed"}) {
    const Spread s = spread(seconds[mode]);
    std::printf("%-10s min %.2f s, median %.2f s; install / it: min %.2f, median %.2f\n", mode,
                s.min, s.median, install.min / s.min, install.median / s.median);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: bench_artifact_install ARTIFACT_DIR [both [ROUNDS]|install|raw|"
                 "raw-listed]\n");
    return 2;
  }
  std::string dir = argv[1];
  std::string mode = argc > 2 ? argv[2] : "both";
  if (mode == "install") return run_install(dir);
  if (mode == "raw") return run_raw(dir, false);
  if (mode == "raw-listed") return run_raw(dir, true);
  std::error_code error;
  std::printf("artifact: %.1f MiB\n",
              static_cast<double>(fs::file_size(dir + "/artifact.bin", error)) / 1048576.0);
  std::fflush(stdout);
  return run_rounds(dir, argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
}

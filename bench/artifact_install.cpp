// The dictionary install from its artifact, beside the raw pipeline on the same data.
//
//   bench_artifact_install ARTIFACT_DIR [both|install|raw|raw-listed]
//
// ARTIFACT_DIR holds artifact.bin and artifact.json (nemlo-artifact). "install" provisions a fresh
// encrypted data directory from the artifact served by the development backend on loopback;
// "raw" decrypts and decompresses the artifact file and bulk-copies its six tables into a plain
// SQLite file with the full-text rebuild, no encryption; "raw-listed" does the same under the
// install's own rules (explicit column lists, its sync level and cache, the foreign-key check), so
// that the difference left is the encryption's. Each prints its wall time, peak resident memory
// and peak disk use; "both" (the default) runs each in a child process of its own, so the peaks
// are their own, and prints the install's ratios to the two.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cipher_utils/cipher.h"
#include "darurored/testing.h"
#include "devserver/server.h"
#include "sqlite/connection.h"
#include "sqlite/native.h"
#include "zari/db.h"
#include "zari/dict/replicator.h"
#include "zari/dict/schema.h"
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

int run_install(const std::string& artifact_dir) {
  devserver::Options options;
  options.artifact_dir = artifact_dir;
  auto server = devserver::Server::start(options);
  if (!server.ok()) {
    std::fprintf(stderr, "%s\n", server.error().chain().c_str());
    return 1;
  }
  darurored::testing::set_api_url((*server)->api_url());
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

// Decrypts and decompresses the artifact into a plain file.
bool unpack(const std::string& artifact, const std::string& plain) {
  std::ifstream in(artifact, std::ios::binary);
  std::ofstream out(plain, std::ios::binary);
  cipher_utils::Decryptor decryptor;
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> zstd(ZSTD_createDCtx(), ZSTD_freeDCtx);
  std::vector<std::uint8_t> buffer(1 << 20), output(ZSTD_DStreamOutSize());
  auto decompress = [&](common::ByteView plain_bytes) -> common::Status {
    ZSTD_inBuffer input{plain_bytes.data(), plain_bytes.size(), 0};
    while (input.pos < input.size) {
      ZSTD_outBuffer target{output.data(), output.size(), 0};
      std::size_t rc = ZSTD_decompressStream(zstd.get(), &target, &input);
      if (ZSTD_isError(rc)) return common::Error(ZSTD_getErrorName(rc));
      out.write(reinterpret_cast<const char*>(output.data()), static_cast<long>(target.pos));
    }
    return common::ok();
  };
  while (in) {
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<long>(buffer.size()));
    std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    if (!decryptor.update(common::ByteView(buffer.data(), got), decompress).ok()) return false;
  }
  return std::move(decryptor).finish().ok() && static_cast<bool>(out.flush());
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

// `listed`: the copy under the install's own rules, without the encryption: explicit column
// lists (SQLite's whole-record transfer of INSERT ... SELECT * then does not apply), the
// install's sync level and page cache, and the foreign-key check.
int run_raw(const std::string& artifact_dir, bool listed) {
  const char* mode = listed ? "raw-listed" : "raw";
  fs::path dir = fresh_dir(mode);
  std::string plain = (dir / "artifact.db").string();
  std::string target = (dir / "dictionary.db").string();
  DiskSampler disk(dir);
  auto started = Clock::now();
  if (!unpack(artifact_dir + "/artifact.bin", plain)) {
    std::fprintf(stderr, "cannot unpack the artifact\n");
    return 1;
  }
  auto connection = sqlite::Connection::open(target);
  auto step = [&](const std::string& sql) {
    auto done = connection->execute(sql);
    if (!done.ok()) std::fprintf(stderr, "%s: %s\n", sql.c_str(), done.error().chain().c_str());
    return done.ok();
  };
  bool ok = connection.ok() && step("PRAGMA journal_mode = WAL") &&
            step(listed ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = OFF") &&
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
  report(listed ? "raw, the install's rules (column lists, NORMAL sync, 32 MiB cache, key check)"
                : "raw (decrypt, zstd -d, plain SQLite copy, fts rebuild)",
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: bench_artifact_install ARTIFACT_DIR [both|install|raw|raw-listed]\n");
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
  // Each run starts with no dirty pages of the other left to write back: the raw run syncs
  // nothing, and its writeback would otherwise land on the install's syncs.
  fs::path seconds = fresh_dir("seconds");
  setenv(kSecondsVariable, seconds.c_str(), 1);
  ::sync();
  int raw = child(dir, "raw");
  ::sync();
  int listed = child(dir, "raw-listed");
  ::sync();
  int install = child(dir, "install");
  if (raw == 0 && listed == 0 && install == 0) {
    double install_seconds = left_seconds(seconds, "install");
    std::printf("install / raw: %.2f; install / raw under the install's rules: %.2f\n",
                install_seconds / left_seconds(seconds, "raw"),
                install_seconds / left_seconds(seconds, "raw-listed"));
  }
  fs::remove_all(seconds, error);
  return raw != 0 || listed != 0 || install != 0 ? 1 : 0;
}

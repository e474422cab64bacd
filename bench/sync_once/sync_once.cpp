// The cost of one `nemlo --sync-once`, process start to exit, on an up-to-date signed-in
// installation with 10,000 cards, against the development backend on loopback.
//
//   bench_sync_once [--benchmark_...]
//
// Set-up (not timed): a development backend with one user, a data directory whose account is that
// user with 10,000 cards, and one untimed --sync-once that pushes them all, so that the timed runs
// find nothing to push or pull. Each timed iteration starts the executable and waits for its exit.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "artifact_builder.h"
#include "common/uuid.h"
#include "devserver/server.h"
#include "sqlite/connection.h"
#include "sqlite/pool.h"
#include "zari/account.h"
#include "zari/db.h"
#include "zari/dict/schema.h"
#include "zari/queries/cards.h"

namespace {

constexpr int kCards = 10'000;

[[noreturn]] void fail(const char* what, const common::Error& error) {
  std::fprintf(stderr, "%s: %s\n", what, error.chain().c_str());
  std::exit(1);
}

class Installation {
 public:
  Installation() {
    root_ = std::filesystem::temp_directory_path() /
            ("nemlo-bench-sync-once-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(home() / ".local/share/nemlo");
    devserver::Options options;
    options.database = (root_ / "devserver.db").string();
    auto started = devserver::Server::start(options);
    if (!started.ok()) fail("devserver", started.error());
    server_ = std::move(started).value();
    serve_dictionary();
    fill();
    if (run() != 0) {
      std::fprintf(stderr, "the first --sync-once failed; see %s\n",
                   (data_dir() / "log/nemlo.log").c_str());
      std::exit(1);
    }
  }
  ~Installation() {
    server_.reset();
    std::filesystem::remove_all(root_);
  }

  // Runs one --sync-once and returns its exit status.
  int run() const {
    const std::string home_var = "HOME=" + home().string();
    const std::string backend_var = "NEMLO_TEST_BACKEND=" + server_->origin();
    char* const argv[] = {const_cast<char*>(NEMLO_EXECUTABLE), const_cast<char*>("--sync-once"),
                          nullptr};
    char* const envp[] = {const_cast<char*>(home_var.c_str()),
                          const_cast<char*>(backend_var.c_str()),
                          const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execve(NEMLO_EXECUTABLE, argv, envp);
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path data_dir() const { return home() / ".local/share/nemlo"; }

  // A dictionary with its schema and a checkpoint per language but no entries: the first run
  // installs it, later runs find nothing new.
  void serve_dictionary() {
    const auto plain = root_ / "artifact.db";
    {
      auto db = sqlite::Connection::open(plain.string());
      if (!db.ok()) fail("artifact", db.error());
      auto made = db->execute(zari::dict::schema::script());
      if (!made.ok()) fail("artifact schema", made.error());
      auto languages = db->execute(
          "INSERT INTO languages (name, synced_at, synced_id) VALUES "
          "('eng', 1700000000000000, '00000000-0000-4000-8000-000000000001'), "
          "('jpn', 1700000000000000, '00000000-0000-4000-8000-000000000002')");
      if (!languages.ok()) fail("artifact languages", languages.error());
    }
    std::ifstream in(plain, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto sealed = nemlo::artifact::seal_bytes(common::as_bytes(bytes));
    if (!sealed.ok()) fail("seal", sealed.error());
    server_->dictionary().set_artifact_bytes(
        std::string(sealed->begin(), sealed->end()), common::Uuid::random_v4(),
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
  }

  void fill() {
    auto user = server_->store().create_user("bench@example.com", "bench");
    if (!user.ok()) fail("user", user.error());
    auto token = server_->store().create_session(*user);
    if (!token.ok()) fail("session", token.error());
    auto pool = zari::db::init_device(data_dir(), 1);
    if (!pool.ok()) fail("pool", pool.error());
    auto account =
        zari::account::create_account(*pool, {*user, "bench@example.com", "bench", *token});
    if (!account.ok()) fail("account", account.error());
    auto connection = (*pool)->get();
    if (!connection.ok()) fail("connection", connection.error());
    auto filled =
        sqlite::with_transaction(connection->get(), [&](sqlite::Connection& c) -> common::Status {
          for (int i = 0; i < kCards; ++i) {
            zari::models::card::Card card = zari::models::card::Card::make_default();
            card.entry_id = common::new_uuid_text();
            card.user_id = *user;
            card.inserted_at = common::Time(std::chrono::seconds(1'700'000'000 + i));
            card.updated_at = card.inserted_at;
            NEMLO_TRY(zari::queries::cards::insert_card(c, card));
          }
          return common::ok();
        });
    if (!filled.ok()) fail("cards", filled.error());
  }

  std::filesystem::path root_;
  std::unique_ptr<devserver::Server> server_;
};

void BM_SyncOnceUpToDate(benchmark::State& state) {
  static Installation installation;
  for (auto _ : state) {
    if (installation.run() != 0) state.SkipWithError("--sync-once failed");
  }
}
BENCHMARK(BM_SyncOnceUpToDate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();

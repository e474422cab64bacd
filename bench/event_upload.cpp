// The upload of a full event spool end to end on loopback: 5,000 spooled events trimmed, read in
// ten batches of 500, written as JSON, sealed with the payload key, sent to the development
// backend (which decrypts, checks and stores them) and deleted. CPU time is this process's share
// (the client and, on its own threads, the backend); real time is the whole round trip.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "common/log.h"
#include "darurored/testing.h"
#include "devserver/server.h"
#include "zari/db.h"
#include "zari/queries/event_spool.h"
#include "zari/track.h"

namespace {

void check(const common::Status& status, const char* what) {
  if (!status.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, status.error().chain().c_str());
    std::abort();
  }
}

// A data directory and a development backend with the client pointed at it.
class Setup {
 public:
  Setup() {
    // One line per request would drown the figures.
    common::log::configure({std::make_shared<spdlog::sinks::stderr_color_sink_mt>()}, "%+",
                           spdlog::level::warn);
    dir_ = std::filesystem::temp_directory_path() /
           ("nemlo-bench-events-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto pool = zari::db::init_device(dir_, 1);
    check(pool.ok() ? common::ok() : common::Status(pool.error()), "opening the database");
    pool_ = *pool;
    auto server = devserver::Server::start({});
    check(server.ok() ? common::ok() : common::Status(server.error()), "starting the backend");
    server_ = std::move(*server);
    darurored::testing::set_api_url(server_->api_url());
  }
  ~Setup() {
    pool_.reset();
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Fills the spool with `count` events shaped like the program's (a name and a few properties).
  void spool(int count) {
    auto connection = pool_->get();
    check(connection.ok() ? common::ok() : common::Status(connection.error()), "connection");
    check(
        (*connection)
            ->execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(count) +
                      ") INSERT INTO event_spool (name, occurred_at, props) SELECT "
                      "'review.grade', '2026-09-12 08:15:30.120+00:00', "
                      "'{\"card_id\":\"0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a\",\"correct\":true,"
                      "\"duration_ms\":' || (i * 37 % 9000) || ',\"mode\":\"flip\"}' FROM n"),
        "spooling");
  }
  std::int64_t highest() {
    auto connection = pool_->get();
    auto id = zari::queries::event_spool::highest_id(**connection);
    return id.ok() && *id ? **id : 0;
  }

  const sqlite::DbPool& pool() const { return pool_; }

 private:
  std::filesystem::path dir_;
  sqlite::DbPool pool_;
  std::unique_ptr<devserver::Server> server_;
};

Setup& setup() {
  static Setup instance;
  return instance;
}

void BM_UploadFullSpool(benchmark::State& state) {
  Setup& s = setup();
  std::int64_t events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.spool(5000);
    const std::int64_t highest = s.highest();
    state.ResumeTiming();
    auto handled = zari::track::flush_through(s.pool(), highest);
    check(handled.ok() ? common::ok() : common::Status(handled.error()), "flushing");
    if (*handled != 5000) std::abort();
    events += *handled;
  }
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
  state.counters["batches"] = 10;
}
BENCHMARK(BM_UploadFullSpool)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

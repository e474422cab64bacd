// The review queue (due cards in review order plus the pace) and one grading, at 1,000, 10,000
// and 50,000 due cards of one user, on the real encrypted database.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "common/clock.h"
#include "common/uuid.h"
#include "darurored/api/types/dictionary.h"
#include "zari/account.h"
#include "zari/db.h"
#include "zari/dict/storage.h"
#include "zari/queries/cards.h"
#include "zari/srs/mod.h"

namespace {

using namespace std::chrono_literals;

constexpr int kEntries = 200;

void check(const common::Status& status) {
  if (!status.ok()) {
    std::fprintf(stderr, "bench set-up failed: %s\n", status.error().chain().c_str());
    std::abort();
  }
}

template <class T>
T check(common::Result<T> result) {
  if (!result.ok()) {
    std::fprintf(stderr, "bench set-up failed: %s\n", result.error().chain().c_str());
    std::abort();
  }
  return std::move(result).value();
}

// A data directory with `cards` due cards (a fifth never graded) spread over kEntries entries.
struct Fixture {
  std::filesystem::path dir;
  sqlite::DbPool pool;
  std::vector<std::string> card_ids;

  explicit Fixture(int cards) {
    std::string pattern = (std::filesystem::temp_directory_path() / "nemlo-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    pool = check(zari::db::init_device(dir, 1));
    const std::string user =
        check(zari::account::create_account(
                  pool, {common::new_uuid_text(), "b@example.com", "b", "token"}))
            .user_id;
    auto connection = check(pool->get());
    std::vector<std::string> entries;
    for (int i = 0; i < kEntries; ++i) {
      darurored::api::types::ModifiedDictionaryEntry wire;
      wire.headword = "headword" + std::to_string(i);
      wire.id = common::Uuid::random_v4();
      check(zari::dict::create_entry_from_kesto_entry(*connection, wire));
      entries.push_back(wire.id.to_string());
    }
    const common::Time now = common::clock::now();
    check(sqlite::with_transaction(*connection, [&](sqlite::Connection& db) -> common::Status {
      for (int i = 0; i < cards; ++i) {
        zari::models::card::Card card = zari::models::card::Card::make_default();
        card.user_id = user;
        card.entry_id = entries[static_cast<std::size_t>(i % kEntries)];
        card.next_review_at = now - std::chrono::minutes(i % 5000);
        if (i % 5 != 0) {
          card.stability = 1.0 + (i % 97);
          card.difficulty = 1.0 + (i % 9);
          card.last_reviewed_at = now - std::chrono::hours(1 + i % 700);
        }
        NEMLO_TRY_ASSIGN(auto stored, zari::queries::cards::insert_card(db, card));
        card_ids.push_back(stored.id);
      }
      return common::ok();
    }));
  }
  ~Fixture() {
    pool.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// Built on first use and removed by main() after the run, while the pools can still stop cleanly.
std::map<int, std::unique_ptr<Fixture>>& fixtures() {
  static std::map<int, std::unique_ptr<Fixture>> built;
  return built;
}

Fixture& fixture(int cards) {
  auto& slot = fixtures()[cards];
  if (!slot) slot = std::make_unique<Fixture>(cards);
  return *slot;
}

void BM_ReviewQueue(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto queue = check(zari::srs::review_queue(f.pool));
    benchmark::DoNotOptimize(queue.cards.data());
  }
  state.counters["cards"] = static_cast<double>(f.card_ids.size());
}

void BM_GradeOneCard(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  std::size_t next = 0;
  for (auto _ : state) {
    zari::models::card::ZariCard card;
    card.id = f.card_ids[next++ % f.card_ids.size()];
    auto graded = check(zari::srs::grade_card(f.pool, card, next % 3 != 0, {}));
    benchmark::DoNotOptimize(graded.stability);
  }
}

BENCHMARK(BM_ReviewQueue)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GradeOneCard)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fixtures().clear();
  return 0;
}

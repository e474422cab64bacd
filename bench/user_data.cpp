// The card listing's statements at 1,000, 10,000 and 50,000 cards of one user on the encrypted
// user.db: the first card page, the card search page (a prefix that matches a tenth of the
// entries), and the guest adoption of as many guest cards and reviews in one transaction.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/uuid.h"
#include "zari/db.h"
#include "zari/queries/cards.h"
#include "zari/queries/reviews.h"

namespace {

namespace cards = zari::queries::cards;
const std::string kUser = "0b8e5f5e-3f0b-4e5c-9d7e-6a1e2f3c4d5e";

// A failed step ends the whole run with abort() instead of marking one benchmark as skipped, so no
// timing is reported for a store that was only partly filled or an adoption that did not happen.
void check(const common::Status& status, const char* what) {
  if (!status.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, status.error().chain().c_str());
    std::abort();
  }
}

// A data directory holding `count` cards, each on an entry of its own; a tenth of the headwords
// start with "cat". Guest databases hold guest cards, each with one review.
class Store {
 public:
  Store(std::int64_t count, bool guest) {
    // Process id, card count and guest flag go into the name because several stores stay open at
    // once in store(); without them the 1,000-card user store and the 1,000-card guest store would
    // share a directory. The remove_all() below clears what an earlier process with the same id
    // may have left.
    dir_ = std::filesystem::temp_directory_path() /
           ("nemlo-bench-user-data-" + std::to_string(::getpid()) + "-" + std::to_string(count) +
            (guest ? "-guest" : ""));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto pool = zari::db::init_device(dir_, 1);
    if (!pool.ok()) {
      std::fprintf(stderr, "open: %s\n", pool.error().chain().c_str());
      std::abort();
    }
    pool_ = std::move(pool).value();
    fill(count, guest);
  }
  ~Store() {
    // The pool goes first so that its hold on the database ends before the directory is deleted.
    pool_.reset();
    std::filesystem::remove_all(dir_);
  }
  sqlite::PooledConnection connection() { return std::move(pool_->get()).value(); }

 private:
  void fill(std::int64_t count, bool guest) {
    auto db = connection();
    // All rows go into one transaction, since a commit per row would make filling 50,000 cards
    // slow. An error from an insert leaves the lambda early and reaches check(), which aborts.
    check(sqlite::with_transaction(
              db.get(),
              [&](sqlite::Connection& c) -> common::Status {
                for (std::int64_t i = 0; i < count; ++i) {
                  std::string entry = common::new_uuid_text();
                  // Gives cat0, dog1, ... dog9, cat10 and so on. With 1,000 cards 100 headwords
                  // match "cat", which is five pages of 20.
                  std::string headword = (i % 10 == 0 ? "cat" : "dog") + std::to_string(i);
                  NEMLO_TRY(
                      c.run("INSERT INTO dict.entries (id, uuid, lang, headword, updated_at) "
                            "VALUES (?, ?, 'eng', ?, 0)",
                            i + 1, entry, headword));
                  zari::models::card::Card card = zari::models::card::Card::make_default();
                  card.entry_id = entry;
                  // A guest card keeps the default user_id; the reset in BM_GuestAdoption sets the
                  // same column to NULL.
                  if (!guest) card.user_id = kUser;
                  // Cards lie one second apart, so no two share an insertion time: card 0 is at
                  // 1,700,000,000 s, card 999 at 1,700,000,999 s.
                  card.inserted_at = common::Time(std::chrono::seconds(1'700'000'000 + i));
                  NEMLO_TRY(cards::insert_card(c, card));
                  if (guest) {
                    auto review = zari::models::review::Review::make_default();
                    review.card_id = card.id;
                    NEMLO_TRY(zari::queries::reviews::insert_review(c, review));
                  }
                }
                return common::ok();
              }),
          "fill");
  }

  std::filesystem::path dir_;
  sqlite::DbPool pool_;
};

Store& store(std::int64_t count, bool guest) {
  static std::map<std::pair<std::int64_t, bool>, std::unique_ptr<Store>> stores;
  // Google Benchmark may call a benchmark function several times while it settles the iteration
  // count, so each store is built once per key and kept until the process exits. operator[] puts a
  // null pointer under a new key, which is what the next line tests. The page and search
  // benchmarks share the user store of the same size.
  auto& slot = stores[{count, guest}];
  if (!slot) slot = std::make_unique<Store>(count, guest);
  return *slot;
}

void BM_CardPage(benchmark::State& state) {
  // The store is built here on first use, before the timed loop starts, so filling is not
  // measured.
  auto db = store(state.range(0), false).connection();
  for (auto _ : state) {
    auto page = cards::card_page(db, kUser, std::nullopt, 1, 20);
    // Even the smallest store has more than 20 cards, so a shorter page means that the query went
    // wrong and its time would be meaningless.
    if (!page.ok() || page->entries.size() != 20) state.SkipWithError("card page failed");
    benchmark::DoNotOptimize(page);
  }
}

void BM_CardSearch(benchmark::State& state) {
  auto db = store(state.range(0), false).connection();
  for (auto _ : state) {
    // The prefix selects a tenth of the cards, so the number of matches grows with the store (100,
    // 1,000, 5,000) while the page stays at 20.
    auto page = cards::search_card_page(db, "cat", kUser, std::nullopt, 1, 20);
    if (!page.ok() || page->entries.size() != 20) state.SkipWithError("card search failed");
    benchmark::DoNotOptimize(page);
  }
}

void BM_GuestAdoption(benchmark::State& state) {
  auto db = store(state.range(0), true).connection();
  for (auto _ : state) {
    check(cards::adopt_guest_data(db, kUser), "adopt");
    // Adoption changes the rows, so they are turned back into guest rows outside the measured
    // time. Without this, the second iteration would find nothing left to adopt. The reset also
    // follows the last iteration, which leaves the cached store ready for the next call with the
    // same count.
    state.PauseTiming();
    check(db->execute("UPDATE cards SET user_id = NULL; UPDATE reviews SET user_id = NULL"),
          "reset");
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_CardPage)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CardSearch)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GuestAdoption)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

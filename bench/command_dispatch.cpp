// The cost of the command layer: the round trip of `paginate_entries` (a one-word search on a whole
// dictionary) and of `grade_card` through the dispatcher (name lookup, argument decoding, the hop
// to a runtime worker, the log lines, the reply's JSON text) beside the same library calls made
// directly. Prints the median and 99th percentile of each and what the dispatch adds to each of
// three baselines:
//   - the library call alone on the calling thread (records, no text): the goal's baseline;
//   - the library call and the reply text the dispatch sends, on the calling thread: the
//     dispatch's own work minus the hop;
//   - the same on a runtime worker, waited for: the dispatch's own work alone, since async
//     commands must run on the workers (the hop there and back is the two empty round trips
//     printed last).
// A fourth row shows the former reply path (a JSON tree and the serializer's text) on the
// calling thread.
//
//   bench_command_dispatch PATH/dictionary.db [rounds [variant]]
//
// With a variant name (search.library, search.dispatch, grade.worker_text, ...: see `variants`),
// only that variant runs, for an instruction count under callgrind that the machine's load does
// not change (the rounds only, all threads, after five warm-up calls):
//
//   valgrind --tool=callgrind bench_command_dispatch PATH/dictionary.db 50 search.dispatch
//
// The database is the one `nemlo-dictionary build` writes (tools/dictionary/run-benchmark); it is
// only read. The user database lives in a temporary folder of the run's own, removed at the end.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <numeric>
#include <random>
#include <string>
#include <vector>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif

#include "commands/dispatch.h"
#include "commands/view_text.h"
#include "common/clock.h"
#include "common/log.h"
#include "zari/db.h"
#include "zari/dict/dictionaries.h"
#include "zari/dict/entries.h"
#include "zari/dict/search.h"
#include "zari/flash/mod.h"
#include "zari/srs/mod.h"

namespace {

using Clock = std::chrono::steady_clock;
using nemlo_lib::commands::Json;

// No window: the two benchmarked commands need none of these.
class NoServices final : public nemlo_lib::commands::Services {
 public:
  common::Status open_url(const std::string&) override { return common::ok(); }
  common::Status start_browser_login() override { return common::ok(); }
  std::optional<std::string> pending_login_verifier() override { return std::nullopt; }
  void clear_pending_login() override {}
  common::Result<zari::models::account::Account> finish_login(const std::string&,
                                                              const std::string&) override {
    return common::Error("no sign-in");
  }
  void prepare_update() override {}
  Json dictionary_sync_status() override { return nullptr; }
  void start_dictionary_sync() override {}
  void start_card_sync() override {}
  void emit(std::string_view, const Json&) override {}
};

#if __has_include(<valgrind/callgrind.h>)
void count_instructions_from_here() {
  CALLGRIND_ZERO_STATS;
}
void count_instructions_to_here(const std::string& name) {
  CALLGRIND_DUMP_STATS_AT(name.c_str());
}
#else
void count_instructions_from_here() {}
void count_instructions_to_here(const std::string&) {}
#endif

double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(at, samples.size() - 1)];
}

template <class F>
double time_ms(F run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One call through the dispatcher, waited for as the page waits for its reply text.
bool dispatched(const nemlo_lib::commands::Context& context, const char* name, const Json& args) {
  std::promise<bool> replied;
  auto done = replied.get_future();
  nemlo_lib::commands::dispatch(context, name, args, [&replied](bool ok, std::string json_text) {
    replied.set_value(ok && !json_text.empty());
  });
  return done.get();
}

// Runs `work` on a runtime worker and waits for it, as a command's body runs.
void on_worker(common::Runtime& runtime, const std::function<void()>& work) {
  std::promise<void> done;
  auto finished = done.get_future();
  common::spawn_blocking(runtime, [&] {
    work();
    done.set_value();
  });
  finished.get();
}

struct Samples {
  std::vector<double> library, library_tree, library_text, worker_text, dispatch;
};

// The dispatch's round trip beside each baseline: what it adds to the library call alone, to the
// library call with the reply's text, and to both run on a runtime worker.
void report(const char* name, const Samples& s) {
  const double via = percentile(s.dispatch, 0.5);
  auto row = [&](const char* what, const std::vector<double>& samples, bool baseline) {
    const double p50 = percentile(samples, 0.5);
    std::printf("  %-44s %8.3f %8.3f", what, p50, percentile(samples, 0.99));
    if (baseline) std::printf(" %+9.1f%%", 100.0 * (via - p50) / p50);
    std::printf("\n");
  };
  std::printf("%s%*s %8s %8s %10s\n", name, static_cast<int>(46 - std::string(name).size()), "",
              "p50", "p99", "dispatch+");
  row("library, caller's thread", s.library, true);
  row("library + JSON tree + serializer, caller's", s.library_tree, true);
  row("library + reply text, caller's thread", s.library_text, true);
  row("library + reply text, on a runtime worker", s.worker_text, true);
  row("dispatch", s.dispatch, false);
}

int fail(const std::string& what, const common::Error& error) {
  std::fprintf(stderr, "bench_command_dispatch: %s: %s\n", what.c_str(), error.chain().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_command_dispatch PATH/dictionary.db [rounds [variant]]\n");
    return 2;
  }
  const std::string dictionary = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  const std::string only = argc > 3 ? argv[3] : "";
  if (!std::filesystem::exists(dictionary)) {
    std::fprintf(stderr, "bench_command_dispatch: no dictionary at %s\n", dictionary.c_str());
    return 1;
  }
  // A folder of this run's own, so that runs side by side (one per variant) never share a database.
  const std::filesystem::path scratch = std::filesystem::temp_directory_path() /
                                        ("nemlo-bench-dispatch-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  struct Cleanup {
    std::filesystem::path path;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } cleanup{scratch};
  // The window writes its log lines to a file; so does the benchmark.
  common::log::configure(
      {std::make_shared<spdlog::sinks::basic_file_sink_mt>((scratch / "bench.log").string(), true)},
      "%Y-%m-%d %H:%M:%S%.f [%l] %n: %v");

  auto pool = zari::db::init((scratch / "user.db").string(), dictionary, 4);
  if (!pool) return fail("opening the pool", pool.error());
  if (auto enabled = zari::dict::enable_dictionary(*pool, "eng", "eng"); !enabled) {
    return fail("enabling eng", enabled.error());
  }
  auto first = zari::dict::paginate_entries(*pool, "eng", "house", 1, 20);
  if (!first || first->entries.empty()) return fail("searching", common::Error("no entry"));
  auto card = zari::flash::create_card_from_entry(*pool, first->entries.front().id, "jpn", {});
  if (!card) return fail("creating a card", card.error());
  // The reply writers must give the serializer's bytes on the real dictionary's records too.
  const auto tree_text = [](const auto& page) {
    return sqlite::pagination::page_to_json(page,
                                            [](const auto& entry) {
                                              Json out;
                                              zari::models::entry::to_json(out, entry);
                                              return out;
                                            })
        .dump(-1, ' ', true);
  };
  if (nemlo_lib::commands::view_text::entry_page(*first) != tree_text(*first) ||
      nemlo_lib::commands::view_text::card(*card) !=
          zari::models::card::to_json(*card).dump(-1, ' ', true)) {
    return fail("checking the reply texts", common::Error("the writer and the serializer differ"));
  }

  common::Runtime runtime(4);
  NoServices services;
  const nemlo_lib::commands::Context context{runtime, *pool, services, "http://127.0.0.1", "0"};
  const Json search_args = {
      {"lang", "eng"}, {"q", "house"}, {"page", nullptr}, {"perPage", nullptr}};
  const Json grade_args = {
      {"cardId", card->id}, {"correct", true}, {"context", {{"mode", "flip"}}}};

  // Each round runs every variant once, in an order shuffled afresh (with a fixed seed): a variant
  // that always ran after the same neighbour would keep that neighbour's effect on the caches
  // (a grade's write makes the next read load the user database's pages again), which a mere
  // rotation keeps, and none gains from running first or loses from a growing review log.
  Samples search, grade;
  std::vector<double> empty_dispatch, empty_worker;
  // The reply text as the dispatch writes it, or through a JSON tree and the serializer (the
  // window's form of both: ASCII-escaped).
  enum class Text { None, Tree, Writer };
  auto direct_search = [&](Text text) {
    auto page = zari::dict::paginate_entries(*pool, "eng", "house", std::nullopt, std::nullopt);
    if (!page || !zari::dict::attach_cards_to_entries(*pool, page->entries).ok()) return;
    if (text == Text::Writer) {
      benchmark::DoNotOptimize(nemlo_lib::commands::view_text::entry_page(*page));
    } else if (text == Text::Tree) {
      benchmark::DoNotOptimize(sqlite::pagination::page_to_json(*page, [](const auto& entry) {
                                 Json out;
                                 zari::models::entry::to_json(out, entry);
                                 return out;
                               }).dump(-1, ' ', true));
    }
  };
  auto direct_grade = [&](Text text) {
    auto loaded = zari::flash::get_card(*pool, card->id);
    if (!loaded) return;
    auto graded = zari::srs::grade_card_at(
        *pool, *loaded, true, {std::nullopt, zari::srs::ReviewMode::Flip}, common::clock::now());
    if (!graded) return;
    if (text == Text::Writer) {
      benchmark::DoNotOptimize(nemlo_lib::commands::view_text::card(*graded));
    } else if (text == Text::Tree) {
      benchmark::DoNotOptimize(zari::models::card::to_json(*graded).dump(-1, ' ', true));
    }
  };
  auto timed = [](std::vector<double>& into, auto run) { into.push_back(time_ms(run)); };
  const std::vector<std::pair<std::string_view, std::function<void()>>> variants = {
      {"search.library", [&] { timed(search.library, [&] { direct_search(Text::None); }); }},
      {"search.library_tree",
       [&] { timed(search.library_tree, [&] { direct_search(Text::Tree); }); }},
      {"search.library_text",
       [&] { timed(search.library_text, [&] { direct_search(Text::Writer); }); }},
      {"search.worker_text",
       [&] {
         timed(search.worker_text,
               [&] { on_worker(runtime, [&] { direct_search(Text::Writer); }); });
       }},
      {"search.dispatch",
       [&] {
         timed(search.dispatch, [&] { dispatched(context, "paginate_entries", search_args); });
       }},
      {"grade.library", [&] { timed(grade.library, [&] { direct_grade(Text::None); }); }},
      {"grade.library_tree", [&] { timed(grade.library_tree, [&] { direct_grade(Text::Tree); }); }},
      {"grade.library_text",
       [&] { timed(grade.library_text, [&] { direct_grade(Text::Writer); }); }},
      {"grade.worker_text",
       [&] {
         timed(grade.worker_text, [&] { on_worker(runtime, [&] { direct_grade(Text::Writer); }); });
       }},
      {"grade.dispatch",
       [&] { timed(grade.dispatch, [&] { dispatched(context, "grade_card", grade_args); }); }},
      // A command without work, and no work on a worker: the hop there and back alone.
      {"empty.dispatch",
       [&] {
         timed(empty_dispatch, [&] { dispatched(context, "get_dictionary_sync_status", {}); });
       }},
      {"empty.worker", [&] { timed(empty_worker, [&] { on_worker(runtime, [] {}); }); }},
  };
  if (!only.empty()) {
    // One variant alone, for an instruction count: `valgrind --tool=callgrind` counts the rounds
    // only (all threads), between the zeroing and the dump.
    auto found = std::find_if(variants.begin(), variants.end(),
                              [&](const auto& variant) { return variant.first == only; });
    if (found == variants.end()) {
      std::fprintf(stderr, "bench_command_dispatch: no variant %s\n", only.c_str());
      return 2;
    }
    // The first calls open the pool's connections (a key derivation each) and warm the caches.
    for (int round = 0; round < 5; ++round) found->second();
    count_instructions_from_here();
    for (int round = 0; round < rounds; ++round) found->second();
    count_instructions_to_here(only);
    for (const std::vector<double>* samples :
         {&search.library, &search.library_tree, &search.library_text, &search.worker_text,
          &search.dispatch, &grade.library, &grade.library_tree, &grade.library_text,
          &grade.worker_text, &grade.dispatch, &empty_dispatch, &empty_worker}) {
      if (samples->empty()) continue;
      std::printf("%s alone, %d rounds: p50 %.3f ms, p99 %.3f ms\n", only.c_str(), rounds,
                  percentile(*samples, 0.5), percentile(*samples, 0.99));
    }
    return 0;
  }
  std::vector<std::size_t> order(variants.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::mt19937 shuffler(20261226);
  for (int round = 0; round < rounds; ++round) {
    std::shuffle(order.begin(), order.end(), shuffler);
    for (const std::size_t i : order) variants[i].second();
  }
  std::printf("%d rounds, times in ms; dispatch+ is what the dispatch adds to each baseline\n",
              rounds);
  report("paginate_entries", search);
  report("grade_card", grade);
  std::printf("an empty command's round trip: p50 %.3f ms, p99 %.3f ms\n",
              percentile(empty_dispatch, 0.5), percentile(empty_dispatch, 0.99));
  std::printf("empty work on a runtime worker:  p50 %.3f ms, p99 %.3f ms\n",
              percentile(empty_worker, 0.5), percentile(empty_worker, 0.99));
  return 0;
}

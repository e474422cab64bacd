// The cost of the command layer: the round trip of `paginate_entries` (a one-word search on a whole
// dictionary) and of `grade_card` through the dispatcher (name lookup, argument decoding, the hop
// to a runtime worker, the log lines, the reply's JSON) beside the same library calls made directly
// on the calling thread. Prints the median and 99th percentile of each and the dispatcher's share.
//
//   bench_command_dispatch PATH/dictionary.db [rounds]
//
// The database is the one `nemlo-dictionary build` writes (tools/dictionary/run-benchmark).
#include <spdlog/sinks/basic_file_sink.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "commands/dispatch.h"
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

// One call through the dispatcher, waited for as the page waits for its reply.
bool dispatched(const nemlo_lib::commands::Context& context, const char* name, const Json& args) {
  std::promise<bool> replied;
  auto done = replied.get_future();
  nemlo_lib::commands::dispatch(context, name, args, [&replied](bool ok, const Json& value) {
    // The shell sends the reply as text: that serialisation is part of the round trip.
    const std::string text = value.dump();
    replied.set_value(ok && !text.empty());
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

void report(const char* name, const std::vector<double>& direct, const std::vector<double>& via) {
  const double direct_p50 = percentile(direct, 0.5);
  const double via_p50 = percentile(via, 0.5);
  std::printf("%-18s %10.3f %10.3f %10.3f %10.3f %+8.1f%%\n", name, direct_p50,
              percentile(direct, 0.99), via_p50, percentile(via, 0.99),
              100.0 * (via_p50 - direct_p50) / direct_p50);
}

int fail(const std::string& what, const common::Error& error) {
  std::fprintf(stderr, "bench_command_dispatch: %s: %s\n", what.c_str(), error.chain().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_command_dispatch PATH/dictionary.db [rounds]\n");
    return 2;
  }
  const std::string dictionary = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  if (!std::filesystem::exists(dictionary)) {
    std::fprintf(stderr, "bench_command_dispatch: no dictionary at %s\n", dictionary.c_str());
    return 1;
  }
  std::filesystem::path scratch = std::filesystem::temp_directory_path() / "nemlo-bench-dispatch";
  std::filesystem::create_directories(scratch);
  std::filesystem::remove(scratch / "user.db");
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

  common::Runtime runtime(4);
  NoServices services;
  const nemlo_lib::commands::Context context{runtime, *pool, services, "http://127.0.0.1", "0"};
  const Json search_args = {
      {"lang", "eng"}, {"q", "house"}, {"page", nullptr}, {"perPage", nullptr}};
  const Json grade_args = {
      {"cardId", card->id}, {"correct", true}, {"context", {{"mode", "flip"}}}};

  // Each round runs the six variants in a rotated order, so that neither side gains from
  // running first (warm caches) or loses from running later (a growing review log).
  std::vector<double> search_direct, search_via, grade_direct, grade_via, search_json, grade_json,
      hop, search_worker, grade_worker;
  auto direct_search = [&](bool with_json) {
    auto page = zari::dict::paginate_entries(*pool, "eng", "house", std::nullopt, std::nullopt);
    if (!page || !zari::dict::attach_cards_to_entries(*pool, page->entries).ok()) return;
    if (!with_json) return;
    const std::string text = sqlite::pagination::page_to_json(*page, [](const auto& entry) {
                               Json out;
                               zari::models::entry::to_json(out, entry);
                               return out;
                             }).dump();
  };
  auto direct_grade = [&](bool with_json) {
    auto loaded = zari::flash::get_card(*pool, card->id);
    if (!loaded) return;
    auto graded = zari::srs::grade_card_at(
        *pool, *loaded, true, {std::nullopt, zari::srs::ReviewMode::Flip}, common::clock::now());
    if (graded && with_json) const std::string text = zari::models::card::to_json(*graded).dump();
  };
  const std::vector<std::function<void()>> variants = {
      [&] { search_direct.push_back(time_ms([&] { direct_search(false); })); },
      [&] {
        search_via.push_back(
            time_ms([&] { dispatched(context, "paginate_entries", search_args); }));
      },
      [&] { search_json.push_back(time_ms([&] { direct_search(true); })); },
      [&] { grade_direct.push_back(time_ms([&] { direct_grade(false); })); },
      [&] { grade_via.push_back(time_ms([&] { dispatched(context, "grade_card", grade_args); })); },
      [&] { grade_json.push_back(time_ms([&] { direct_grade(true); })); },
      [&] {
        search_worker.push_back(time_ms([&] { on_worker(runtime, [&] { direct_search(true); }); }));
      },
      [&] {
        grade_worker.push_back(time_ms([&] { on_worker(runtime, [&] { direct_grade(true); }); }));
      },
      // A command without work: the hop to a worker and back alone.
      [&] {
        hop.push_back(time_ms([&] { dispatched(context, "get_dictionary_sync_status", {}); }));
      },
  };
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      variants[(i + static_cast<std::size_t>(round)) % variants.size()]();
    }
  }
  std::printf("%d rounds, times in ms\n", rounds);
  std::printf("%-18s %10s %10s %10s %10s %9s\n", "command", "lib p50", "lib p99", "ipc p50",
              "ipc p99", "added");
  report("paginate_entries", search_direct, search_via);
  report("grade_card", grade_direct, grade_via);
  std::printf("the same with the reply's JSON text made directly:\n");
  report("paginate_entries", search_json, search_via);
  report("grade_card", grade_json, grade_via);
  std::printf("the same with the library and the JSON text on a runtime worker:\n");
  report("paginate_entries", search_worker, search_via);
  report("grade_card", grade_worker, grade_via);
  std::printf("an empty command's round trip: p50 %.3f ms, p99 %.3f ms\n", percentile(hop, 0.5),
              percentile(hop, 0.99));
  return 0;
}

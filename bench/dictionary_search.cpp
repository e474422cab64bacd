// Dictionary search on a whole dictionary.db: for fixed sets of queries, the time of one 20-entry
// page through paginate_entries' code path (ranked statement, blob query, decoding, views) beside
// the bare ranked statement alone, on the same connection, taking turns at going first. Prints the
// median and 99th percentile of each query class and the ratio of the medians. The scratch
// user.db lives in a folder of the run's own, removed at the end.
//
//   bench_dictionary_search PATH/dictionary.db [rounds] [class]
//
// The database is the one `nemlo-dictionary build` writes (tools/dictionary/run-benchmark).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zari/db.h"
#include "zari/dict/search.h"

namespace {

using Clock = std::chrono::steady_clock;

// One row of the report: its queries all run under the one language code, and the name is both the
// printed label and the text the optional class argument must equal exactly.
struct QueryClass {
  const char* name;
  const char* lang;
  std::vector<std::string> queries;
};

// Built once, on the first call, and handed out by reference, so the loop in main() can hold
// references into it. The order here is the order of the printed rows.
const std::vector<QueryClass>& query_classes() {
  static const std::vector<QueryClass> classes = {
      {"one letter", "eng", {"a", "b", "c", "d", "e", "m", "p", "s", "t", "w"}},
      {"two letters", "eng", {"ca", "st", "re", "co", "pa", "ma", "in", "de", "tr", "sh"}},
      {"three letters",
       "eng",
       {"car", "str", "pre", "con", "man", "bla", "hor", "sta", "tri", "wat"}},
      {"English words",
       "eng",
       {"dog", "house", "run", "water", "light", "table", "good", "go", "book", "music"}},
      {"multi-word",
       "eng",
       {"ice cream", "home run", "red blood cell", "take off", "New York", "get up", "in front",
        "black hole", "post office", "United States"}},
      {"kana",
       "jpn",
       {"か", "さ", "はしる", "たべる", "さくら", "ねこ", "こんにちは", "ありがとう", "テレビ",
        "カード"}},
      {"kanji",
       "jpn",
       {"日", "水", "日本", "学生", "食べる", "電車", "大学", "時間", "会社", "世界"}},
  };
  return classes;
}

double elapsed_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the samples by value, so sorting leaves the caller's vector in its order of measurement.
// The rank is rounded to the nearest index with no interpolation: for 300 samples, p 0.99 gives
// 0.99 * 299 + 0.5 = 296.51, so index 296. The samples must not be empty, since size() - 1 is
// unsigned and would wrap.
double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(at, samples.size() - 1)];
}

// The ranked statement alone: every row of the page stepped, nothing decoded.
common::Status run_bare(sqlite::Connection& connection, const char* lang, const std::string& q) {
  zari::dict::SearchTerms terms = zari::dict::search_terms(lang, q);
  // The statement's text depends on how many language codes the terms hold, so it is prepared anew
  // for each query, and that preparation counts towards the bare time.
  NEMLO_TRY_ASSIGN(sqlite::Statement statement,
                   connection.prepare(zari::dict::search_sql(terms.langs.size())));
  statement.bind(1, terms.lowered).bind(2, terms.prefix).bind(3, terms.phrase);
  int index = 3;
  for (const std::string& code : terms.langs) statement.bind(++index, code);
  // The last two parameters come right after the language codes, so their positions move with the
  // number of codes: with two codes at 4 and 5, 21 goes to 6 and 0 to 7.
  statement.bind(index + 1, 21).bind(index + 2, 0);
  while (true) {
    NEMLO_TRY_ASSIGN(bool has_row, statement.step());
    if (!has_row) return common::ok();
  }
}

common::Status run_page(sqlite::Connection& connection, const char* lang, const std::string& q,
                        std::size_t& entries) {
  NEMLO_TRY_ASSIGN(auto page, zari::dict::paginate_entries_on(connection, lang, q, 1, 20));
  // Adds to the caller's count instead of setting it, so main() starts each query from zero.
  entries += page.entries.size();
  return common::ok();
}

// Times one query both ways, the page first when `page_first`.
common::Status time_both(sqlite::Connection& connection, const char* lang, const std::string& q,
                         bool page_first, double& bare_ms, double& page_ms, std::size_t& found) {
  // Both lambdas write their time only after the work succeeded; on a failure the caller's value
  // stays as it was and the status goes up instead.
  auto bare = [&]() -> common::Status {
    const Clock::time_point start = Clock::now();
    NEMLO_TRY(run_bare(connection, lang, q));
    bare_ms = elapsed_ms(start);
    return common::ok();
  };
  auto page = [&]() -> common::Status {
    const Clock::time_point start = Clock::now();
    NEMLO_TRY(run_page(connection, lang, q, found));
    page_ms = elapsed_ms(start);
    return common::ok();
  };
  // A failure of the first run returns here, before the second one starts.
  NEMLO_TRY(page_first ? page() : bare());
  return page_first ? bare() : page();
}

// Removes the run's scratch folder however main() ends.
struct ScratchFolder {
  std::filesystem::path path;
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(path, ignored);
  }
};

int fail(const std::string& what, const common::Error& error) {
  std::fprintf(stderr, "bench_dictionary_search: %s: %s\n", what.c_str(), error.chain().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_dictionary_search PATH/dictionary.db [rounds] [class]\n");
    return 2;
  }
  const std::string dictionary = argv[1];
  // atoi gives 0 for text that is not a number, and max lifts that to 1, so at least one round is
  // measured and percentile() gets samples.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  const std::string only_class = argc > 3 ? argv[3] : "";  // for profiling one class
  if (!std::filesystem::exists(dictionary)) {
    std::fprintf(stderr, "bench_dictionary_search: no dictionary at %s\n", dictionary.c_str());
    return 1;
  }
  // Declared before the pool and the connection, so it is destroyed after them and the folder goes
  // once both have been released.
  const ScratchFolder scratch_folder{std::filesystem::temp_directory_path() /
                                     ("nemlo-bench-search-" + std::to_string(::getpid()))};
  const std::filesystem::path& scratch = scratch_folder.path;
  // Process ids are reused, so a folder left by a killed run could carry the same name; its old
  // user.db must not be opened again.
  std::filesystem::remove_all(scratch);
  std::filesystem::create_directories(scratch);
  auto pool = zari::db::init((scratch / "user.db").string(), dictionary, 1);
  if (!pool) return fail("opening the pool", pool.error());
  // Taken once and held to the end, so both ways of running a query meet the same connection
  // state.
  auto connection = (*pool)->get();
  if (!connection) return fail("taking a connection", connection.error());

  std::printf("%-14s %9s %9s %9s %9s %7s %8s\n", "class", "page p50", "page p99", "bare p50",
              "bare p99", "ratio", "entries");
  bool goals_met = true;
  for (const QueryClass& query_class : query_classes()) {
    if (!only_class.empty() && only_class != query_class.name) continue;
    std::vector<double> page_ms, bare_ms;
    std::size_t entries = 0;
    for (int round = -1; round < rounds; ++round) {  // round -1 warms the cache
      for (std::size_t i = 0; i < query_class.queries.size(); ++i) {
        const std::string& q = query_class.queries[i];
        double bare = 0, page = 0;
        std::size_t found = 0;
        // Adding 1 before the cast keeps the warm-up round from turning into a huge unsigned
        // number. The parity swaps the order between neighbouring queries and between rounds: in
        // round 0, query 0 runs bare first and query 1 page first; in round 1 it is the reverse.
        const bool page_first = (static_cast<std::size_t>(round + 1) + i) % 2 == 0;
        if (auto done = time_both(*connection, query_class.lang, q, page_first, bare, page, found);
            !done) {
          return fail(q, done.error());
        }
        if (round < 0) continue;
        bare_ms.push_back(bare);
        page_ms.push_back(page);
        entries += found;
      }
    }
    double page50 = percentile(page_ms, 0.5), page99 = percentile(page_ms, 0.99);
    double bare50 = percentile(bare_ms, 0.5), bare99 = percentile(bare_ms, 0.99);
    double ratio = page50 / bare50;
    // One class over either limit turns the verdict for the whole run, and later classes cannot
    // turn it back.
    goals_met = goals_met && ratio <= 1.3 && page99 <= 50.0;
    std::printf("%-14s %7.2fms %7.2fms %7.2fms %7.2fms %7.2f %8.1f\n", query_class.name, page50,
                page99, bare50, bare99, ratio,
                static_cast<double>(entries) / static_cast<double>(page_ms.size()));
  }
  std::printf("goals (page <= 1.3 x bare at the median, p99 <= 50 ms): %s\n",
              goals_met ? "met" : "missed");
  // A missed goal shows only in the printed line; the exit status stays 0.
  return 0;
}

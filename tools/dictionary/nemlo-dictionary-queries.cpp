// nemlo-dictionary-queries: everyday queries on a whole dictionary.db through the program's own
// search, each query's first three results printed beside the entry a reader expects first.
// Fails (exit 1) when an expected entry is not the first result.
//
//   nemlo-dictionary-queries PATH/dictionary.db QUERIES.tsv
//
// QUERIES.tsv holds "lang<TAB>query<TAB>expected headword" lines; "#" lines are comments.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "zari/db.h"
#include "zari/dict/search.h"

namespace {

// Checks search quality: read_queries loads the expectations, and main runs each one through the
// library's paginated search and compares the first headword with the expected one. The search
// needs a pool, and the pool needs a user database, so an empty scratch one is set up beside the
// real dictionary. The exit code is 0 when every query passes, 1 for a misplaced entry or a
// database error, and 2 for bad arguments or unreadable input.
struct Query {
  std::string lang;
  std::string text;
  std::string expected;
};

// Sets ok only by whether the file opened. Lines with fewer than two tabs are passed over
// silently, so a file of nothing else yields an empty list, which main treats as unreadable.
std::vector<Query> read_queries(const std::string& path, bool& ok) {
  std::ifstream in(path);
  ok = static_cast<bool>(in);
  std::vector<Query> queries;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::size_t first = line.find('\t');
    std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) continue;
    // For "eng<TAB>run<TAB>run" the tabs are at 3 and 7, so the query is the 7 - 3 - 1 = 3
    // characters from 4. Everything after the second tab, further tabs included, is the expected
    // headword.
    queries.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1),
                       line.substr(second + 1)});
  }
  return queries;
}

}  // namespace

int main(int argc, char** argv) {
  std::span<char*> args(argv, static_cast<std::size_t>(argc));
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: nemlo-dictionary-queries PATH/dictionary.db QUERIES.tsv\n");
    return 2;
  }
  std::string dictionary = args[1];
  bool read = false;
  std::vector<Query> queries = read_queries(args[2], read);
  if (!read || queries.empty() || !std::filesystem::exists(dictionary)) {
    std::fprintf(stderr, "nemlo-dictionary-queries: cannot read %s or %s\n", args[2], args[1]);
    return 2;
  }
  // The process id keeps runs that overlap from sharing a user.db.
  std::filesystem::path scratch = std::filesystem::temp_directory_path() /
                                  ("nemlo-dictionary-queries-" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch);
  int failed = 0;
  {
    // The pool and its connection live in this block so that they are destroyed before the scratch
    // directory is removed below.
    auto pool = zari::db::init((scratch / "user.db").string(), dictionary, 1);
    if (!pool) {
      std::fprintf(stderr, "nemlo-dictionary-queries: %s\n", pool.error().chain().c_str());
      return 1;
    }
    auto connection = (*pool)->get();
    if (!connection) {
      std::fprintf(stderr, "nemlo-dictionary-queries: %s\n", connection.error().chain().c_str());
      return 1;
    }
    std::printf("%-4s  %-16s %-12s  %s\n", "", "query", "expected", "first three results");
    for (const Query& query : queries) {
      auto page = zari::dict::paginate_entries_on(*connection, query.lang, query.text, 1, 3);
      if (!page) {
        std::fprintf(stderr, "%s: %s\n", query.text.c_str(), page.error().chain().c_str());
        return 1;
      }
      std::string top;
      for (const auto& entry : page->entries) top += (top.empty() ? "" : " | ") + entry.headword;
      // Only the first place counts; the other two results are just printed. An empty page is a
      // failure.
      bool first = !page->entries.empty() && page->entries.front().headword == query.expected;
      if (!first) ++failed;
      std::printf("%-4s  %-16s %-12s  %s\n", first ? "ok" : "FAIL", query.text.c_str(),
                  query.expected.c_str(), top.c_str());
    }
  }
  std::filesystem::remove_all(scratch);
  std::printf("%zu passed, %d failed\n", queries.size() - static_cast<std::size_t>(failed), failed);
  return failed == 0 ? 0 : 1;
}

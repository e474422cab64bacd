// nemlo-dictionary: the dictionary data pipeline on Debian's edict and wordnet-base.
//
//   nemlo-dictionary convert OUT.jsonl        every wire entry, one compact JSON text per line
//   nemlo-dictionary train OUT.zdict          the zstd dictionary for entry blobs
//   nemlo-dictionary build OUT/dictionary.db  an encrypted dictionary.db holding every entry
//
// Options: --edict PATH (default /usr/share/edict/edict), --wordnet DIR (/usr/share/wordnet),
// --words PATH (/usr/share/dict/american-english-large, the English word list), --ipadic DIR
// (/usr/share/chasen/ipadic, the Japanese word costs).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "builder.h"
#include "sources.h"
#include "trainer.h"

namespace {

using nemlo::dictionary::SourcePaths;
using Clock = std::chrono::steady_clock;

// Runs one of three commands that share a course: read the sources, print their counts, then write
// one output from the entries. main fills SourcePaths from the options and picks the command.
// Errors travel back as results and end in fail, which gives exit code 1, while wrong arguments
// end in usage, which gives 2.
int fail(const common::Error& error) {
  std::fprintf(stderr, "nemlo-dictionary: %s\n", error.chain().c_str());
  return 1;
}

// Relies on the steady clock, so a change of the system time during a long run cannot distort the
// figure.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

common::Status write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the test because buffered bytes may reach the disk only here. The one check
  // below thus covers a failed open, write or close.
  out.close();
  if (!out) return common::Error("cannot write " + path);
  return common::ok();
}

void print_counts(const nemlo::dictionary::SourceCounts& counts, Clock::time_point start) {
  std::printf("%s (read in %.1f s)\n", nemlo::dictionary::describe(counts).c_str(),
              seconds_since(start));
  // Flushed so that the counts appear before the long step that follows, even when stdout is a
  // pipe and fully buffered.
  std::fflush(stdout);
}

int convert(const SourcePaths& paths, const std::string& out_path) {
  Clock::time_point start = Clock::now();
  auto sources = nemlo::dictionary::read_sources(paths);
  if (!sources) return fail(sources.error());
  print_counts(sources->counts, start);
  const auto& entries = sources->entries;
  // The whole output is gathered in memory before the file is opened, so sources that cannot be
  // read leave an existing output file untouched.
  std::string text;
  for (const auto& entry : entries) {
    darurored::api::types::append_modified_dictionary_entry(text, entry);
    text += '\n';
  }
  if (auto written = write_file(out_path, text); !written) return fail(written.error());
  std::printf("converted %zu entries into %s in %.1f s\n", entries.size(), out_path.c_str(),
              seconds_since(start));
  return 0;
}

int train(const SourcePaths& paths, const std::string& out_path) {
  Clock::time_point start = Clock::now();
  auto sources = nemlo::dictionary::read_sources(paths);
  if (!sources) return fail(sources.error());
  print_counts(sources->counts, start);
  const auto& entries = sources->entries;
  auto dictionary = nemlo::dictionary::train_dictionary(entries, {});
  if (!dictionary) return fail(dictionary.error());
  // The dictionary is binary; write_file goes by length, so zero bytes in it are written like any
  // others.
  if (auto written = write_file(out_path, common::as_text(*dictionary)); !written) {
    return fail(written.error());
  }
  std::printf("trained a %zu-byte dictionary on %zu entries into %s in %.1f s\n",
              dictionary->size(), entries.size(), out_path.c_str(), seconds_since(start));
  return 0;
}

int build(const SourcePaths& paths, const std::string& out_path) {
  Clock::time_point start = Clock::now();
  auto sources = nemlo::dictionary::read_sources(paths);
  if (!sources) return fail(sources.error());
  print_counts(sources->counts, start);
  const auto& entries = sources->entries;
  std::printf("read %zu entries in %.1f s; storing them in %s\n", entries.size(),
              seconds_since(start), out_path.c_str());
  std::fflush(stdout);
  // An existing database at this path is deleted at the start of this call, along with its -wal,
  // -shm and -journal files. Sources are read first, so a failure there leaves the old database
  // alone.
  auto stored = nemlo::dictionary::build_dictionary_db(out_path, entries);
  if (!stored) return fail(stored.error());
  std::printf("stored %zu entries (%zu English, %zu Japanese) in %s in %.1f s\n", stored->total,
              stored->english, stored->japanese, out_path.c_str(), seconds_since(start));
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: nemlo-dictionary convert|train|build OUT [--edict PATH] [--wordnet DIR] "
               "[--words PATH] [--ipadic DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::span<char*> args(argv, static_cast<std::size_t>(argc));
  if (args.size() < 3) return usage();
  std::string command = args[1];
  std::string out = args[2];
  SourcePaths paths;
  // Takes options in pairs and stops before one that lacks a value. With "--edict X --words" there
  // are 6 arguments: the loop handles index 3 and ends at 5, and the parity check below sees 6 - 3
  // = 3 and rejects the call. A repeated option keeps its last value.
  for (std::size_t i = 3; i + 1 < args.size(); i += 2) {
    std::string_view option = args[i];
    if (option == "--edict") {
      paths.edict = args[i + 1];
    } else if (option == "--wordnet") {
      paths.wordnet = args[i + 1];
    } else if (option == "--words") {
      paths.words = args[i + 1];
    } else if (option == "--ipadic") {
      paths.ipadic = args[i + 1];
    } else {
      return usage();
    }
  }
  if ((args.size() - 3) % 2 != 0) return usage();
  if (command == "convert") return convert(paths, out);
  if (command == "train") return train(paths, out);
  if (command == "build") return build(paths, out);
  // An unknown command is noticed only here, after the options are parsed but before any source is
  // read.
  return usage();
}

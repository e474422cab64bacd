// Bounded random input for the entry and page readers, from a fixed seed so that a failure
// repeats: mutated real texts and random JSON-like token soups. Every read must end in a record or
// in one positioned error; an entry that reads must write a text that reads back equal; a value
// skipped as an unknown member must read exactly when it is well-formed JSON.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/time.h"
#include "darurored/api/types/dictionary_codec.h"
#include "wire_test_helpers.h"

namespace darurored::wire {
namespace {

// A record with no fields: every member of its object is skipped.
struct Anything {};

}  // namespace

template <>
struct RecordTraits<Anything> {
  static constexpr std::string_view kName = "Anything";
  static constexpr auto kFields = std::tuple{};
};

namespace {

using testing::fixture;

class Mutator : public testing::RandomEdits {
 public:
  using RandomEdits::RandomEdits;

  std::string mutate(std::string text) {
    static const std::string kBytes = "{}[],:\"\\ 0123456789-+.eE\ntfnul\x01\x7f\xc3\xa9\xed\xff";
    return RandomEdits::mutate(std::move(text), kBytes, 4);
  }

  // A random JSON-like value built from tokens, nested up to `depth`.
  std::string soup(int depth) {
    static const char* kAtoms[] = {"null",        "true",  "false", "0",       "-1",
                                   "1.5",         "1e999", "\"\"",  "\"eng\"", "\"a\\u00e9\"",
                                   "\"\\ud800\"", "nul",   "01",    "\"x"};
    switch (depth <= 0 ? 0 : below(4)) {
      case 0:
        return kAtoms[below(std::size(kAtoms))];
      case 1: {
        std::string out = "[";
        for (std::size_t i = below(4); i > 0; --i) out += soup(depth - 1) + (below(8) ? "," : "");
        return out + (below(10) ? "]" : "");
      }
      default: {
        static const char* kNames[] = {"id", "lang", "text", "headword", "senses", "x"};
        std::string out = "{";
        for (std::size_t i = below(4); i > 0; --i) {
          out += std::string("\"") + kNames[below(std::size(kNames))] + "\":" + soup(depth - 1) +
                 (below(8) ? "," : "");
        }
        return out + (below(10) ? "}" : "");
      }
    }
  }
};

// Whether `text` is well-formed JSON, any number allowed however large: nlohmann refuses a number
// beyond a double's range, so every run of digits outside strings is cut to two digits first
// (which keeps the grammar: a run stays non-empty and a leading zero stays followed by a digit).
bool well_formed(std::string_view text) {
  std::string bounded;
  bool in_string = false;
  std::size_t run = 0;  // digits in the current run outside strings
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      bounded += c;
      if (c == '\\' && i + 1 < text.size()) {
        bounded += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    const bool digit = c >= '0' && c <= '9';
    run = digit ? run + 1 : 0;
    if (run > 2) continue;
    if (c == '"') in_string = true;
    bounded += c;
  }
  return nlohmann::json::accept(bounded);
}

// A failure is one message that ends in its position inside the text.
void expect_positioned(const common::Error& error, std::string_view text) {
  const std::string& message = error.message();
  const std::size_t at = message.rfind(" at line ");
  ASSERT_NE(at, std::string::npos) << message;
  std::size_t line = 0;
  std::size_t column = 0;
  ASSERT_EQ(std::sscanf(message.c_str() + at, " at line %zu column %zu", &line, &column), 2)
      << message;
  EXPECT_GE(line, 1u) << message;
  EXPECT_LE(column, text.size()) << message;
}

// True when the text read as an entry.
bool check_entry(std::string_view text) {
  auto entry = read_text<types::ModifiedDictionaryEntry>(text);
  if (!entry.ok()) {
    expect_positioned(entry.error(), text);
    return false;
  }
  EXPECT_TRUE(well_formed(text)) << text;
  std::string written;
  write_value(written, *entry);
  auto again = read_text<types::ModifiedDictionaryEntry>(written);
  if (!again.ok()) {
    ADD_FAILURE() << again.error().message() << "\n" << written;
    return true;
  }
  EXPECT_EQ(*again, *entry);
  std::string rewritten;
  write_value(rewritten, *again);
  EXPECT_EQ(rewritten, written);
  return true;
}

void check_page(std::string_view text) {
  auto page = read_text<types::EncryptedModifiedDictionaryEntriesPage>(text);
  if (!page.ok()) expect_positioned(page.error(), text);
}

TEST(WireFuzz, MutatedEntriesAndPages) {
  const std::vector<std::string> seeds = {
      fixture("rich_entry.golden.json"),
      fixture("rich_entry_backend.json"),
      R"({"entries":["YWJj",""],"metadata":{"after":"x","artifact":{"id":)"
      R"("0f8fad5bd9cb469fa16570867728950e","updated_at":"2026-01-01 00:00:00+0900"},)"
      R"("before":null,"limit":100,"remaining":-1}})",
  };
  Mutator mutator(20260912);
  std::size_t entries_read = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string text = mutator.mutate(seeds[mutator.below(seeds.size())]);
    entries_read += check_entry(text) ? 1 : 0;
    check_page(text);
    (void)read_text<types::DictionaryEntry>(text);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(entries_read, 0u) << "mutations should sometimes keep an entry valid";
}

TEST(WireFuzz, SkippedValuesReadExactlyWhenTheyAreJson) {
  Mutator mutator(4242);
  for (int round = 0; round < 6000; ++round) {
    const std::string value = mutator.soup(4);
    const std::string text = R"({"skipped":)" + value + "}";
    auto read = read_text<Anything>(text);
    EXPECT_EQ(read.ok(), well_formed(text)) << text << "\n"
                                            << (read.ok() ? "" : read.error().message());
    check_entry(value);
    check_page(value);
    if (HasFailure()) return;
  }
}

// The time readers behind every date of the records: any text ends in a time or an error.
TEST(WireFuzz, TimeReadersEndInATimeOrAnError) {
  const std::vector<std::string> seeds = {"2026-09-12 08:15:30.123456+00:00", "2440588.25",
                                          "2026-09-12T08:15:30.5+09:00", std::string(80, '9')};
  Mutator mutator(1912);
  for (int round = 0; round < 4000; ++round) {
    std::string text = mutator.mutate(seeds[mutator.below(seeds.size())]);
    if (mutator.below(4) == 0) text += std::string(mutator.below(400), '7');
    EXPECT_NO_THROW((void)common::parse_db_time(text)) << text;
    EXPECT_NO_THROW((void)common::parse_rfc3339(text)) << text;
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace darurored::wire

// Whole entries: the golden stored form, round trips, the backend's own member order and the
// entry-specific presence rules.
#include <gtest/gtest.h>

#include <string>

#include "darurored/api/types/dictionary.h"
#include "wire_test_helpers.h"

namespace darurored::api::types {
namespace {

using darurored::wire::testing::fixture;

// Reads whole entries from fixture files and compares what is written back with the golden text,
// byte for byte. A failed read is reported here and yields an empty entry, so the calling test
// runs on to its own comparisons.
ModifiedDictionaryEntry read_ok(std::string_view json) {
  auto entry = read_modified_dictionary_entry(json);
  EXPECT_TRUE(entry.ok()) << entry.error().message();
  return entry.ok() ? *entry : ModifiedDictionaryEntry{};
}

TEST(WireEntry, BackendBlobIsWrittenAsTheGoldenText) {
  const std::string golden = fixture("rich_entry.golden.json");
  ModifiedDictionaryEntry from_backend = read_ok(fixture("rich_entry_backend.json"));
  EXPECT_EQ(write_modified_dictionary_entry(from_backend), golden);

  // Reading the golden text must give an equal entry and the same text again, so the stored form
  // is stable.
  ModifiedDictionaryEntry from_golden = read_ok(golden);
  EXPECT_EQ(from_golden, from_backend);
  EXPECT_EQ(write_modified_dictionary_entry(from_golden), golden);
}

TEST(WireEntry, CloneWritesTheSameText) {
  auto read = read_modified_dictionary_entry(fixture("rich_entry.golden.json"));
  ASSERT_TRUE(read.ok()) << read.error().message();
  ModifiedDictionaryEntry& entry = *read;
  ASSERT_FALSE(entry.senses.empty());
  ModifiedDictionaryEntry copy = entry.clone();
  // Changing the original after cloning shows that the copy shares no sense with it.
  entry.senses.front().definition = "changed";
  EXPECT_EQ(write_modified_dictionary_entry(copy), fixture("rich_entry.golden.json"));
}

}  // namespace
}  // namespace darurored::api::types

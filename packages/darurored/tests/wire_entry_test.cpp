// Whole entries: the golden stored form, round trips, the backend's own member order and the
// entry-specific presence rules.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "darurored/api/types/dictionary.h"

namespace darurored::api::types {
namespace {

std::string read_file(const std::string& name) {
  std::ifstream in(std::string(NEMLO_TEST_DATA_DIR) + "/wire/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ModifiedDictionaryEntry read_ok(std::string_view json) {
  auto entry = read_modified_dictionary_entry(json);
  EXPECT_TRUE(entry.ok()) << entry.error().message();
  return entry.ok() ? *entry : ModifiedDictionaryEntry{};
}

TEST(WireEntry, BackendBlobIsWrittenAsTheGoldenText) {
  const std::string golden = read_file("rich_entry.golden.json");
  ModifiedDictionaryEntry from_backend = read_ok(read_file("rich_entry_backend.json"));
  EXPECT_EQ(write_modified_dictionary_entry(from_backend), golden);

  ModifiedDictionaryEntry from_golden = read_ok(golden);
  EXPECT_EQ(from_golden, from_backend);
  EXPECT_EQ(write_modified_dictionary_entry(from_golden), golden);
}

TEST(WireEntry, CloneWritesTheSameText) {
  ModifiedDictionaryEntry entry = read_ok(read_file("rich_entry.golden.json"));
  ModifiedDictionaryEntry copy = entry.clone();
  entry.senses.front().definition = "changed";
  EXPECT_EQ(write_modified_dictionary_entry(copy), read_file("rich_entry.golden.json"));
}

}  // namespace
}  // namespace darurored::api::types

// Enabling, disabling and listing dictionaries, with the sync times of their languages.
#include <gtest/gtest.h>

#include "dict_test_db.h"
#include "zari/dict/dictionaries.h"

namespace {

using dict_test::DictDb;
using zari::dict::disable_dictionary;
using zari::dict::enable_dictionary;
using zari::dict::list_dictionaries;

// Collects the keys in the order the listing returns them. A failed listing is recorded as a test
// failure and gives an empty list, because the result must not be dereferenced then.
std::vector<std::string> keys(const DictDb& db) {
  std::vector<std::string> found;
  auto listed = list_dictionaries(db.pool());
  EXPECT_TRUE(listed.ok()) << listed.error().chain();
  if (!listed.ok()) return found;
  for (const auto& dictionary : *listed) found.push_back(dictionary.key);
  return found;
}

// A pair of equal languages has the single name as its key, and other pairs join both names with a
// hyphen. The order counts: "eng-jpn" and "jpn-eng" are two dictionaries.
TEST(DictDictionaries, EnableIsIdempotentAndKeysNameThePair) {
  DictDb db;
  EXPECT_TRUE(keys(db).empty());
  auto first = enable_dictionary(db.pool(), "eng", "eng");
  auto again = enable_dictionary(db.pool(), "eng", "eng");
  ASSERT_TRUE(first.ok() && again.ok());
  EXPECT_EQ(first->id, again->id);
  EXPECT_EQ(first->key, "eng");
  EXPECT_EQ(enable_dictionary(db.pool(), "eng", "jpn")->key, "eng-jpn");
  EXPECT_EQ(enable_dictionary(db.pool(), "jpn", "eng")->key, "jpn-eng");
  // Quote and comment characters must reach the table as plain text. The key is the first name, a
  // hyphen and the second, which is why three hyphens stand before the y below.
  EXPECT_EQ(enable_dictionary(db.pool(), "x'); --", "y")->lang_alpha, "x'); --");
  EXPECT_EQ(keys(db), (std::vector<std::string>{"eng", "eng-jpn", "jpn-eng", "x'); ---y"}));

  auto got = zari::dict::get_dictionary(db.pool(), "eng", "jpn");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->key, "eng-jpn");
  auto missing = zari::dict::get_dictionary(db.pool(), "jpn", "jpn");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(common::is_not_found(missing.error()));
}

TEST(DictDictionaries, DisableKeepsTheLastPair) {
  DictDb db;
  // Nothing could be removed here, but the call still fails: the rule is about what would remain
  // enabled, not about whether the pair was found.
  auto status = disable_dictionary(db.pool(), "eng", "eng");  // empty table
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "at least one dictionary must stay enabled");

  ASSERT_TRUE(enable_dictionary(db.pool(), "eng", "eng").ok());
  ASSERT_TRUE(enable_dictionary(db.pool(), "jpn", "jpn").ok());
  // Two pairs are enabled at this point, so disabling an absent one succeeds without touching
  // either.
  EXPECT_TRUE(disable_dictionary(db.pool(), "eng", "jpn").ok());  // not enabled: nothing to do
  EXPECT_TRUE(disable_dictionary(db.pool(), "eng", "eng").ok());
  status = disable_dictionary(db.pool(), "jpn", "jpn");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "at least one dictionary must stay enabled");
  EXPECT_EQ(keys(db), (std::vector<std::string>{"jpn"}));
}

TEST(DictDictionaries, SyncTimesOfBothLanguages) {
  DictDb db;
  ASSERT_TRUE(enable_dictionary(db.pool(), "eng", "jpn").ok());
  // ordered_json keeps the keys in the order they were written, so the dump can be compared as one
  // text. Neither language has a row yet, and both times are null.
  nlohmann::ordered_json before = list_dictionaries(db.pool()).value().at(0);
  EXPECT_EQ(before.dump(), R"({"id":1,"key":"eng-jpn","lang_alpha":"eng","lang_beta":"jpn",)"
                           R"("lang_alpha_synced_at":null,"lang_beta_synced_at":null})");

  // "jpn" now has a row with no time, which must read the same as having no row. The "fra" row
  // belongs to neither side and must not leak into the result.
  db.exec(
      "INSERT INTO languages (name, synced_at, synced_id) VALUES ('eng', 1700000000123456, 'x'),"
      " ('jpn', NULL, NULL), ('fra', 5, 'y')");
  auto after = zari::dict::get_dictionary(db.pool(), "eng", "jpn");
  ASSERT_TRUE(after.ok());
  nlohmann::ordered_json json = *after;
  // 1700000000123456 microseconds are 1700000000 seconds, 22:13:20 UTC on that day, plus the
  // fraction .123456.
  EXPECT_EQ(json["lang_alpha_synced_at"], "2023-11-14T22:13:20.123456Z");
  EXPECT_TRUE(json["lang_beta_synced_at"].is_null());

  // The largest 64-bit value in microseconds lies about 292,000 years after 1970, which a
  // four-digit year cannot express. The time becomes null and the lookup still succeeds.
  db.exec("UPDATE languages SET synced_at = 9223372036854775807 WHERE name = 'eng'");
  nlohmann::ordered_json out_of_range = zari::dict::get_dictionary(db.pool(), "eng", "jpn").value();
  EXPECT_TRUE(out_of_range["lang_alpha_synced_at"].is_null());
}

}  // namespace

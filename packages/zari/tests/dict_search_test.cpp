// Ranked search on a small dictionary whose expected orders are written out by hand.
#include <gtest/gtest.h>

#include "dict_test_db.h"
#include "fts_hostile_queries.h"
#include "zari/dict/search.h"

namespace {

using namespace dict_test;
constexpr auto kEng = wire::ModifiedDictionaryEntryLang::Eng;
constexpr auto kJpn = wire::ModifiedDictionaryEntryLang::Jpn;

wire::ModifiedDictionaryEntry with_inflections(
    wire::ModifiedDictionaryEntry e, std::vector<wire::DictionaryInflection> inflections) {
  e.inflections = std::move(inflections);
  return e;
}

// Appends to the readings the entry already has, while with_inflections replaces its list. An item
// without text still adds a pronunciation and so takes up a position.
wire::ModifiedDictionaryEntry with_readings(wire::ModifiedDictionaryEntry e,
                                            std::vector<std::optional<std::string>> readings) {
  for (auto& text : readings) e.pronunciations.push_back(reading(std::move(text)));
  return e;
}

class DictSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::uint8_t n = 0;
    // The zero passed to entry() is a placeholder: each entry gets the next number as its uuid
    // here, so no two share one. SetUp runs before every test and stores 46 entries, numbered 1 to
    // 46.
    auto add = [&](wire::ModifiedDictionaryEntry e) {
      e.id = uuid(++n);
      db_.store(e);
    };
    // English, for "run".
    add(entry(0, kEng, "Run", 5));  // equal in another ASCII case: arm 0
    add(entry(0, kEng, "run", 10));
    // Rank 3 beats both headwords above, yet this entry comes after them, because the kind of
    // match is compared before the rank.
    add(with_inflections(entry(0, kEng, "trot", 3), {inflection("plural", "run")}));
    // Inflections match on whole words: "run" is a word of "run fast", so this is found, while
    // "runs" further down is not.
    add(with_inflections(entry(0, kEng, "sprint"), {inflection("plural", "run fast")}));
    add(entry(0, kEng, "run away", 20));  // prefix only: arm 4
    add(entry(0, kEng, "home run", 20));  // a prefix of the second word
    add(entry(0, kEng, "Running", 20));
    add(entry(0, kEng, "runway"));
    add(entry(0, kEng, "outrun", 1));  // no word starts with "run"
    add(entry(0, kJpn, "run", 1));     // another language
    // Equal arm, position and rank: the longer headword first.
    add(with_inflections(entry(0, kEng, "hurry"), {inflection("plural", "dash")}));
    add(with_inflections(entry(0, kEng, "sprinting"), {inflection("plural", "dash")}));
    add(entry(0, kEng, "it's"));
    add(entry(0, kEng, "école"));
    add(entry(0, kEng, "École"));
    // Japanese, for "はしる".
    add(with_readings(entry(0, kJpn, "走る", 1), {"はしる"}));
    // The matching reading is the second one, at position 1, so this comes after the entries whose
    // first reading matches.
    add(with_readings(entry(0, kJpn, "奔る"), {"ほとばしる", "はしる"}));
    add(entry(0, kJpn, "はしる", 50));
    add(with_inflections(entry(0, kJpn, "駆ける", 2), {inflection("て形", "駆けて", {"はしる"})}));
    add(entry(0, kJpn, "はしるこ", 2));
    // Matches in two ways but is listed once, under the better one: as a reading it precedes the
    // inflection match 駆ける, which has the better rank.
    add(with_readings(entry(0, kJpn, "はしる会", 7), {"はしる"}));  // reading and prefix
    add(entry(0, kJpn, "はしり", 1));
    // Only headwords match as prefixes: these begin with the query in a reading or an inflection
    // alone, and are never found.
    add(with_inflections(entry(0, kEng, "jog", 1), {inflection("third person", "runs")}));
    add(with_readings(entry(0, kJpn, "疾る", 1), {"はしるる"}));
    add(with_inflections(entry(0, kJpn, "馳せる", 1),
                         {inflection("て形", "馳せて", {"はしるて"})}));
    // Enough for a second default page.
    for (int i = 0; i < 21; ++i) add(entry(0, kEng, "zz" + std::to_string(100 + i), i));
  }

  // Returns the headwords in result order. A failed search records the failure, gives an empty
  // list and leaves *next as it was. Searching never fills in cards, which the loop checks for
  // each view.
  std::vector<std::string> search(std::string_view lang, std::string_view q,
                                  std::optional<std::int32_t> page = {},
                                  std::optional<std::int32_t> per_page = {},
                                  std::optional<std::int32_t>* next = nullptr) {
    auto found = zari::dict::paginate_entries(db_.pool(), lang, q, page, per_page);
    EXPECT_TRUE(found.ok()) << q << ": " << found.error().chain();
    std::vector<std::string> headwords;
    if (!found.ok()) return headwords;
    for (const auto& view : found->entries) {
      EXPECT_EQ(view.card, std::nullopt);
      headwords.push_back(view.headword);
    }
    if (next != nullptr) *next = found->next_page;
    return headwords;
  }

  DictDb db_;
};

using Headwords = std::vector<std::string>;

TEST_F(DictSearch, RanksByMatchKindPositionRankLengthAndHeadword) {
  // "runway" has no rank and follows the three prefix matches of rank 20, so a missing rank sorts
  // last.
  EXPECT_EQ(search("eng", "run"), (Headwords{"Run", "run", "trot", "sprint", "Running", "home run",
                                             "run away", "runway"}));
  EXPECT_EQ(search("eng", "dash"), (Headwords{"sprinting", "hurry"}));
  EXPECT_EQ(search("jpn", "はしる"),
            (Headwords{"はしる", "走る", "はしる会", "奔る", "駆ける", "はしるこ"}));
  // The whole inflection finds the entry that its beginning "run" did not.
  EXPECT_EQ(search("eng", "runs"), (Headwords{"jog"}));
  EXPECT_EQ(search("jpn", "はしるる"), (Headwords{"疾る"}));
  EXPECT_EQ(search("jpn", "はしるて"), (Headwords{"馳せる"}));
  EXPECT_EQ(search("jpn", "走る"), (Headwords{"走る"}));
  EXPECT_EQ(search("jpn", "奔"), (Headwords{"奔る"}));
  // Full Unicode lower-casing of the query; SQLite's LOWER folds only ASCII in the headword.
  EXPECT_EQ(search("eng", "ÉCOLE"), (Headwords{"école", "École"}));
}

TEST_F(DictSearch, LanguageKeys) {
  EXPECT_EQ(search("jpn", "run"), (Headwords{"run"}));
  // The languages of a joined key are ranked together: the Japanese "run" with rank 1 goes ahead
  // of the English "Run" with rank 5.
  EXPECT_EQ(search("eng-jpn", "run"), (Headwords{"run", "Run", "run", "trot", "sprint", "Running",
                                                 "home run", "run away", "runway"}));
  // A language without entries adds nothing and is no error: eight English matches and one
  // Japanese make nine.
  EXPECT_EQ(search("fra-eng-jpn", "run").size(), 9u);
  EXPECT_TRUE(search("fra", "run").empty());
}

TEST_F(DictSearch, Paging) {
  std::optional<std::int32_t> next;
  EXPECT_EQ(search("eng", "run", 1, 3, &next), (Headwords{"Run", "run", "trot"}));
  EXPECT_EQ(next, 2);
  EXPECT_EQ(search("eng", "run", 2, 3, &next), (Headwords{"sprint", "Running", "home run"}));
  EXPECT_EQ(next, 3);
  EXPECT_EQ(search("eng", "run", 3, 3, &next), (Headwords{"run away", "runway"}));
  EXPECT_EQ(next, std::nullopt);
  // Eight matches fill the page exactly, so no empty second page may be announced.
  EXPECT_EQ(search("eng", "run", 1, 8, &next).size(), 8u);  // exactly one page
  EXPECT_EQ(next, std::nullopt);
  // The offset is (0 - 1) * 3 = -3, and SQLite treats a negative OFFSET as zero, which gives the
  // first page.
  EXPECT_EQ(search("eng", "run", 0, 3, &next), (Headwords{"Run", "run", "trot"}));  // offset -3
  EXPECT_EQ(search("eng", "zz", {}, {}, &next).size(), 20u);
  EXPECT_EQ(next, 2);
  EXPECT_EQ(search("eng", "zz", 2, {}, &next), (Headwords{"zz120"}));
  EXPECT_EQ(next, std::nullopt);
}

TEST_F(DictSearch, QueryTextNeverActsAsSyntax) {
  struct Case {
    const char* query;
    Headwords expected;
  };
  // In FTS5 a leading "-" or "^" is an operator and a lone quote is a syntax error; here each must
  // be plain text. An empty query finds nothing, not everything.
  const Case cases[] = {
      {"it's", {"it's"}},
      {"-trot", {"trot"}},
      {"^trot", {"trot"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(search("eng", c.query), c.expected);
  }
  // Starts well above the numbers SetUp used, so no stored entry is replaced.
  std::uint8_t n = 200;
  for (const std::string& headword : zari::testing::kFtsBaitHeadwords) {
    auto e = entry(0, kEng, headword);
    e.id = uuid(++n);
    db_.store(e);
  }
  for (const std::string& query : zari::testing::kHostileFtsQueries) {
    EXPECT_EQ(search("eng", query), Headwords{}) << "query: " << query;
  }
  // A NUL would end the MATCH operand early; it separates words instead.
  EXPECT_EQ(search("eng", std::string_view("run\0away", 8)), (Headwords{"run away"}));
  // The 46 entries from SetUp and the headwords added above are all still there, so no query text
  // ran as a statement.
  EXPECT_EQ(db_.count("SELECT count(*) FROM entries"), 50);
}

}  // namespace

// Entry storage and loading: the rows one entry gives, replacing and deleting entries, views by
// UUID, by row id and as a list, and marking views with the current user's cards.
#include <gtest/gtest.h>

#include "dict_test_db.h"
#include "zari/account.h"
#include "zari/dict/entries.h"
#include "zari/dict/search.h"

namespace {

using namespace dict_test;
using zari::models::entry::Entry;
using zari::models::entry::ZariEntry;

constexpr auto kEng = wire::ModifiedDictionaryEntryLang::Eng;
constexpr auto kJpn = wire::ModifiedDictionaryEntryLang::Jpn;

// Rows keep the order of the statement, so callers that expect several rows sort them in the SQL.
std::vector<std::string> strings(const DictDb& db, const std::string& sql) {
  auto c = db.connection();
  return c->query_all(sql, [](const sqlite::Row& row) { return row.text(0); }).value();
}

TEST(DictStorage, OneEntryGivesItsRowBlobAndDistinctSearchKeys) {
  DictDb db;
  wire::ModifiedDictionaryEntry e = entry(1, kJpn, "行く");
  // The last three digits, 789, would round the microseconds up to 457; the check below expects
  // 456.
  e.updated_at = common::Time(std::chrono::nanoseconds(1'700'000'000'123'456'789));
  // The item without text and the repeated "A" test two rules at once: neither gives a row, yet
  // the empty one still counts in the numbering.
  e.pronunciations = {reading("A"), reading(std::nullopt), reading("B"), reading("A")};
  e.inflections = {inflection("過去形", "行った", {"いった", "R"}),
                   inflection("て形", "行った", {"R"}), inflection("ない形", "行かない")};
  Entry row = db.store(e);
  EXPECT_EQ(row.uuid, "00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(row.lang, "jpn");
  EXPECT_EQ(row.updated_at, 1'700'000'000'123'456);  // nanoseconds dropped, not rounded
  EXPECT_EQ(row.frequency_rank, std::nullopt);
  EXPECT_EQ(db.count("SELECT count(*) FROM entries WHERE frequency_rank IS NULL"), 1);
  // A position is the index in the pronunciation list, so "B" has 2 and not 1. Of the two "A"
  // readings, at 0 and 3, the first is kept.
  EXPECT_EQ(strings(db, "SELECT reading || ':' || position FROM readings ORDER BY position"),
            (std::vector<std::string>{"A:0", "B:2"}));
  // Two of the three inflections share the text 行った, which is stored once for the entry. The
  // reading "R", given under both, is likewise stored once.
  EXPECT_EQ(strings(db, "SELECT text FROM inflection_texts ORDER BY text"),
            (std::vector<std::string>{"行かない", "行った"}));
  EXPECT_EQ(strings(db, "SELECT reading FROM inflection_readings ORDER BY reading"),
            (std::vector<std::string>{"R", "いった"}));
  EXPECT_EQ(db.count("SELECT count(*) FROM entry_blobs"), 1);

  // Without pronunciations there are no reading rows, but the blob is still written, because
  // loading a view depends on it.
  Entry bare = db.store(entry(2, kEng, "bare", 5));
  EXPECT_EQ(bare.frequency_rank, 5);
  EXPECT_EQ(db.count("SELECT count(*) FROM readings WHERE entry_id = " + std::to_string(bare.id)),
            0);
  EXPECT_EQ(
      db.count("SELECT count(*) FROM entry_blobs WHERE entry_id = " + std::to_string(bare.id)), 1);
}

TEST(DictStorage, ReplacingAndDeletingRemoveEveryOldRow) {
  DictDb db;
  wire::ModifiedDictionaryEntry e = entry(1, kEng, "colour");
  e.inflections = {inflection("plural", "colours")};
  // This entry must outlast everything below; it is the one row that the counts at the end expect.
  db.store(entry(9, kEng, "other"));
  db.store(e);
  auto c = db.connection();

  // A second plain insert of the same uuid fails and leaves the stored version whole.
  EXPECT_FALSE(zari::dict::create_entry_from_kesto_entry(c, e).ok());
  EXPECT_EQ(db.count("SELECT count(*) FROM inflection_texts"), 1);

  e.headword = "color";
  e.inflections = {inflection("plural", "colors")};
  // The uuid identifies the entry to replace, so the headword and inflections may change freely
  // between versions.
  auto replaced = zari::dict::delete_and_create_entry_from_kesto_entry(c, e);
  ASSERT_TRUE(replaced.ok()) << replaced.error().chain();
  EXPECT_EQ(replaced->uuid, "00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(strings(db, "SELECT text FROM inflection_texts"), (std::vector<std::string>{"colors"}));
  // Searching for the old headword and then the old inflection checks the full-text index as well
  // as the tables: a stale index row could still match after its entry had gone. "colour" is no
  // prefix of "color", so the new version cannot match by accident.
  auto old_word = zari::dict::paginate_entries_on(c, "eng", "colour", {}, {});
  ASSERT_TRUE(old_word.ok()) << old_word.error().chain();
  EXPECT_TRUE(old_word->entries.empty());
  auto old_form = zari::dict::paginate_entries_on(c, "eng", "colours", {}, {});
  EXPECT_TRUE(old_form->entries.empty());
  EXPECT_EQ(zari::dict::paginate_entries_on(c, "eng", "colors", {}, {})->entries.at(0).headword,
            "color");

  ASSERT_TRUE(zari::dict::delete_entry_by_uuid(c, "00000000-0000-4000-8000-000000000001").ok());
  // No entry has this uuid; deleting it succeeds and changes nothing, so callers need not check
  // first.
  ASSERT_TRUE(zari::dict::delete_entry_by_uuid(c, "00000000-0000-4000-8000-0000000000ff").ok());
  EXPECT_EQ(db.count("SELECT count(*) FROM entries"), 1);
  EXPECT_EQ(db.count("SELECT count(*) FROM entry_blobs"), 1);
  EXPECT_EQ(db.count("SELECT count(*) FROM inflection_texts"), 0);
  EXPECT_TRUE(zari::dict::paginate_entries_on(c, "eng", "color", {}, {})->entries.empty());
}

TEST(DictLoading, ByUuidByRowIdAndAsAnOrderedList) {
  DictDb db;
  Entry first = db.store(entry(1, kEng, "first"));
  Entry second = db.store(entry(2, kJpn, "二"));
  Entry third = db.store(entry(3, kEng, "third"));

  // Loading by uuid takes a pool, while the loaders below work on a connection the caller already
  // holds. An unknown uuid and an unknown row id both give a not-found error, not an empty view.
  auto by_uuid = zari::dict::get_entry(db.pool(), second.uuid);
  ASSERT_TRUE(by_uuid.ok()) << by_uuid.error().chain();
  EXPECT_EQ(by_uuid->headword, "二");
  EXPECT_EQ(by_uuid->card, std::nullopt);
  auto missing = zari::dict::get_entry(db.pool(), "00000000-0000-4000-8000-0000000000ff");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(common::is_not_found(missing.error()));

  auto c = db.connection();
  EXPECT_EQ(zari::dict::load_zari_entry(c, third.id)->headword, "third");
  EXPECT_TRUE(common::is_not_found(zari::dict::load_zari_entry(c, 999).error()));

  // The result follows the argument one for one: the order is the caller's, not that of the table,
  // and the repeated row gives its view twice.
  auto list = zari::dict::load_zari_entries(c, {third, first, third, second});
  ASSERT_TRUE(list.ok()) << list.error().chain();
  std::vector<std::string> headwords;
  for (const ZariEntry& view : *list) headwords.push_back(view.headword);
  EXPECT_EQ(headwords, (std::vector<std::string>{"third", "first", "third", "二"}));
  EXPECT_TRUE(zari::dict::load_zari_entries(c, {})->empty());

  // Leaves the entry row without its blob, a state that storing an entry does not produce.
  ASSERT_TRUE(
      c->execute("DELETE FROM entry_blobs WHERE entry_id = " + std::to_string(first.id)).ok());
  // One missing blob fails the whole list, although the first entry asked for is intact, so a
  // caller never gets a shortened list. The message names the uuid, not the row id.
  auto broken = zari::dict::load_zari_entries(c, {second, first});
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(), "missing blob for entry " + first.uuid);
  // The row exists but its single byte does not decode to an entry; that too is an error and not
  // an empty view.
  ASSERT_TRUE(c->run("UPDATE entry_blobs SET blob = x'00' WHERE entry_id = ?", second.id).ok());
  EXPECT_FALSE(zari::dict::load_zari_entries(c, {second}).ok());
}

TEST(DictLoading, CardsOfTheCurrentUserOnly) {
  DictDb db;
  std::vector<Entry> rows;
  for (std::uint8_t n = 1; n <= 5; ++n)
    rows.push_back(db.store(entry(n, kEng, "w" + std::to_string(n))));
  const std::string me = "aaaaaaaa-0000-4000-8000-000000000001";
  const std::string other = "bbbbbbbb-0000-4000-8000-000000000002";
  // A card without an owner belongs to the guest, the user in effect while no account exists. The
  // five cards cover guest, own, deleted and foreign ones, each on its own entry, so a wrong match
  // shows up at a known place.
  db.add_card("c-guest", std::nullopt, rows[0].uuid, "learning");
  db.add_card("c-mine-known", me, rows[1].uuid, "known");
  db.add_card("c-mine-deleted", me, rows[2].uuid, "learning", /*deleted=*/true);
  db.add_card("c-other", other, rows[3].uuid, "later");
  db.add_card("c-guest-2", std::nullopt, rows[4].uuid, "later");

  // Loads the views without cards. The connection goes back when the lambda returns, before
  // attach_cards_to_entries asks the pool for one.
  auto views = [&] {
    auto c = db.connection();
    return zari::dict::load_zari_entries(c, rows).value();
  };
  // Changes the given views in place and reports each as "id/status", or "-" where no card was
  // attached, so one list shows both matches and gaps.
  auto cards_of = [&](std::vector<ZariEntry>& entries) {
    auto attached = zari::dict::attach_cards_to_entries(db.pool(), entries);
    EXPECT_TRUE(attached.ok()) << attached.error().chain();
    std::vector<std::string> ids;
    for (const ZariEntry& e : entries)
      ids.push_back(e.card ? e.card->id + "/" + e.card->status : "-");
    return ids;
  };

  std::vector<ZariEntry> guest = views();
  EXPECT_EQ(cards_of(guest),
            (std::vector<std::string>{"c-guest/learning", "-", "-", "-", "c-guest-2/later"}));

  // Creating the account makes `me` the current user. From here on the guest's cards no longer
  // show, and the deleted card stays hidden although its owner is signed in.
  ASSERT_TRUE(zari::account::create_account(db.pool(), {me, "me@example.com", "me", "token"}).ok());
  // The copy still carries the guest's cards on the first and last views, so both must be cleared
  // and not merely left unset.
  std::vector<ZariEntry> mine = guest;  // cards set before are overwritten
  EXPECT_EQ(cards_of(mine), (std::vector<std::string>{"-", "c-mine-known/known", "-", "-", "-"}));

  std::vector<ZariEntry> none;
  EXPECT_TRUE(cards_of(none).empty());

  // More entries than SQLite binds in one statement: the lookup runs in several.
  std::vector<ZariEntry> many(1500, mine[1]);
  // Even indexes get a uuid that no card refers to; adding to 100000000000 keeps the last group at
  // twelve digits. Odd indexes keep the uuid that has a card.
  for (std::size_t i = 0; i < many.size(); i += 2)
    many[i].id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
  std::vector<std::string> attached = cards_of(many);
  ASSERT_EQ(attached.size(), 1500u);
  EXPECT_EQ(attached[0], "-");
  // Index 1499 is odd and the last of all, so it shows that the final, partly filled statement is
  // run too.
  EXPECT_EQ(attached[1499], "c-mine-known/known");
}

}  // namespace

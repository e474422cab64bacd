// The card store on a real encrypted database: creation as guest and user, notes, soft deletes,
// listing and search.
#include <gtest/gtest.h>

#include <string>

#include "common/clock.h"
#include "flash_test_db.h"
#include "fts_hostile_queries.h"
#include "zari/flash/mod.h"
#include "zari/queries/cards.h"

namespace zari::flash {
namespace {

using models::card::Card;
using testing::TestDb;

// Runs card operations against a temporary database and checks both the returned card and the row
// read back through stored_card. Each test has its own TestDb, whose pool holds a single
// connection, so helpers and store calls must give theirs back before the next one starts.
// Creation also writes an event row, which some tests count. Signing in changes the owner of later
// cards and which cards are listed.
Card stored_card(const TestDb& db, const std::string& id) {
  auto connection = db.pool()->get();
  EXPECT_TRUE(connection.ok());
  auto card = queries::cards::card_by_id(**connection, id);
  EXPECT_TRUE(card.ok()) << card.error().chain();
  return card.ok() ? *card : Card{};
}

TEST(FlashCardStore, NewGuestCardIsLearningDueAndUnsynced) {
  TestDb db;
  const std::string entry = db.add_entry("apple");
  // Taken before the call, so the due time can be bounded from both sides: not before this moment
  // and not after the insertion time. The new card is therefore due at once.
  const common::Time before = common::clock::now();
  auto card = create_card_from_entry(db.pool(), entry, "jpn", {});
  ASSERT_TRUE(card.ok()) << card.error().chain();
  EXPECT_EQ(card->entry_id, entry);
  EXPECT_EQ(card->entry->headword, "apple");
  EXPECT_EQ(card->target_lang, "jpn");
  EXPECT_EQ(card->status, CardStatus::Learning);
  EXPECT_FALSE(card->synced_at.has_value());
  EXPECT_TRUE(card->accepted_answers.empty());
  ASSERT_TRUE(card->next_review_at.has_value());
  EXPECT_GE(*card->next_review_at, before);
  EXPECT_LE(*card->next_review_at, card->inserted_at);
  EXPECT_LE(card->inserted_at, card->updated_at);

  // Reads the row again, since the returned card alone would not prove what was stored.
  const Card row = stored_card(db, card->id);
  EXPECT_FALSE(row.user_id.has_value());
  EXPECT_FALSE(row.stability.has_value());
  EXPECT_FALSE(row.original_url.has_value());
  // The props are compared as exact text, so key order and spacing matter. An empty page context
  // gives from_web false.
  EXPECT_EQ(db.count("SELECT count(*) FROM event_spool WHERE name = 'card.create' AND props = "
                     "'{\"card_id\":\"" +
                     card->id + "\",\"from_web\":false,\"target_lang\":\"jpn\"}'"),
            1);
}

TEST(FlashCardStore, UserCardCarriesTheUserAndTheCutPageContext) {
  TestDb db;
  const std::string user = db.sign_in();
  const std::string entry = db.add_entry("river");
  std::string sentence;
  for (int i = 0; i < 1001; ++i) sentence += "\u8a9e";  // three bytes each: cut by characters
  // Each part is longer than its limit: the URL has 20 + 3000 characters and is cut to 2048, the
  // title goes from 600 to 500, and the sentence from 1001 characters to 1000. At three bytes
  // each, that sentence is 3000 bytes long.
  models::card::OriginalContext context{"https://example.com/" + std::string(3000, 'a'),
                                        std::string(600, 'T'), sentence};
  auto card = create_card_from_entry(db.pool(), entry, "eng", context);
  ASSERT_TRUE(card.ok()) << card.error().chain();
  const Card row = stored_card(db, card->id);
  EXPECT_EQ(row.user_id, user);
  EXPECT_EQ(row.original_url->size(), 2048u);
  EXPECT_EQ(row.original_page_title->size(), 500u);
  EXPECT_EQ(row.original_sentence, sentence.substr(0, 3000));
  EXPECT_EQ(db.count("SELECT count(*) FROM event_spool WHERE props LIKE '%\"from_web\":true%'"), 1);
}

// A failed creation must leave neither a card nor an event, so the entry has to be found before
// either can remain in the database.
TEST(FlashCardStore, UnknownEntryWritesNothing) {
  TestDb db;
  auto card = create_card_from_entry(db.pool(), common::new_uuid_text(), "eng", {});
  ASSERT_FALSE(card.ok());
  EXPECT_TRUE(common::is_not_found(card.error()));
  EXPECT_EQ(db.count("SELECT count(*) FROM cards"), 0);
  EXPECT_EQ(db.count("SELECT count(*) FROM event_spool"), 0);
}

TEST(FlashCardStore, NotesAreReplacedClearedAndRefusedPastTheirLimit) {
  TestDb db;
  auto card = create_card_from_entry(db.pool(), db.add_entry("stone"), "eng", {});
  ASSERT_TRUE(card.ok());
  // Marks the card as synced. Without this, synced_at would be empty from the start and the check
  // that an edit clears it would prove nothing.
  db.exec("UPDATE cards SET synced_at = updated_at");

  auto noted = update_card(db.pool(), {card->id, std::string(500, 'n')});
  ASSERT_TRUE(noted.ok()) << noted.error().chain();
  EXPECT_EQ(noted->notes, std::string(500, 'n'));
  EXPECT_FALSE(noted->synced_at.has_value());
  EXPECT_GT(noted->updated_at, card->updated_at);

  // The limit is 500 characters inclusive. One more is refused, not cut, and the earlier note
  // stays.
  auto too_long = update_card(db.pool(), {card->id, std::string(501, 'n')});
  EXPECT_FALSE(too_long.ok());
  EXPECT_EQ(stored_card(db, card->id).notes, std::string(500, 'n'));

  // An empty optional erases the note; it does not mean "leave unchanged".
  auto cleared = update_card(db.pool(), {card->id, std::nullopt});
  ASSERT_TRUE(cleared.ok());
  EXPECT_FALSE(cleared->notes.has_value());

  auto unknown = update_card(db.pool(), {common::new_uuid_text(), std::string("x")});
  ASSERT_FALSE(unknown.ok());
  EXPECT_TRUE(common::is_not_found(unknown.error()));
}

TEST(FlashCardStore, SoftDeleteKeepsTheRowAndUpdatedAt) {
  TestDb db;
  auto card = create_card_from_entry(db.pool(), db.add_entry("cloud"), "eng", {});
  ASSERT_TRUE(card.ok());
  // As in the notes test, the card must first count as synced to show that deletion clears the
  // mark. Deletion leaves updated_at alone, unlike a note edit.
  db.exec("UPDATE cards SET synced_at = updated_at");
  ASSERT_TRUE(delete_card(db.pool(), card->id).ok());

  const Card row = stored_card(db, card->id);
  EXPECT_TRUE(row.deleted_at.has_value());
  EXPECT_FALSE(row.synced_at.has_value());
  EXPECT_EQ(row.updated_at, card->updated_at);
  auto shown = get_card(db.pool(), card->id);  // a deleted card is still shown by id
  ASSERT_TRUE(shown.ok());
  // The listing skips deleted cards, although get_card above still returns them.
  auto page = paginate_cards(db.pool(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(page.ok());
  EXPECT_TRUE(page->entries.empty());
  EXPECT_TRUE(common::is_not_found(delete_card(db.pool(), common::new_uuid_text()).error()));
}

// Two live guest cards share one entry here, with a third card moved to another owner. Deletion by
// entry must mark both guest cards, not just the first match, and must filter by owner as well as
// by entry.
TEST(FlashCardStore, DeleteByEntryReachesEveryLiveCardOfTheOwnerOnly) {
  TestDb db;
  const std::string entry = db.add_entry("wind");
  auto first = create_card_from_entry(db.pool(), entry, "eng", {});
  auto second = create_card_from_entry(db.pool(), entry, "eng", {});
  ASSERT_TRUE(first.ok() && second.ok());
  // Another user's card for the same entry stays untouched.
  db.exec("UPDATE cards SET user_id = 'someone-else' WHERE id = '" + second->id + "'");
  auto third = create_card_from_entry(db.pool(), entry, "eng", {});
  ASSERT_TRUE(third.ok());

  ASSERT_TRUE(delete_card_by_entry_id(db.pool(), entry).ok());
  EXPECT_TRUE(stored_card(db, first->id).deleted_at.has_value());
  EXPECT_TRUE(stored_card(db, third->id).deleted_at.has_value());
  EXPECT_FALSE(stored_card(db, second->id).deleted_at.has_value());
  // An entry without cards is a success, whereas delete_card reports an unknown id as not found.
  EXPECT_TRUE(delete_card_by_entry_id(db.pool(), db.add_entry("empty")).ok());
}

TEST(FlashCardStore, PagesNewestFirstWithANextPage) {
  TestDb db;
  const std::string entry = db.add_entry("tree");
  // One card more than a page holds: 20 come on the first page, with 2 as the next page number,
  // and one is left for the second.
  for (int i = 0; i < 21; ++i)
    ASSERT_TRUE(create_card_from_entry(db.pool(), entry, "eng", {}).ok());
  auto first = paginate_cards(db.pool(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(first.ok()) << first.error().chain();
  EXPECT_EQ(first->entries.size(), 20u);
  EXPECT_EQ(first->next_page, 2);
  // Equal times are allowed, because cards made in quick succession may share a timestamp.
  EXPECT_GE(first->entries.front().inserted_at, first->entries.back().inserted_at);
  // An empty search text must list everything, just like no search text; otherwise the remaining
  // card would be missing.
  auto second = paginate_cards(db.pool(), std::string(), std::nullopt, 2, std::nullopt);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->entries.size(), 1u);
  EXPECT_FALSE(second->next_page.has_value());
}

TEST(FlashCardStore, SearchMatchesHeadwordPrefixesAndSurvivesQuotes) {
  TestDb db;
  ASSERT_TRUE(create_card_from_entry(db.pool(), db.add_entry("lighthouse"), "eng", {}).ok());
  ASSERT_TRUE(create_card_from_entry(db.pool(), db.add_entry("light year"), "eng", {}).ok());
  ASSERT_TRUE(create_card_from_entry(db.pool(), db.add_entry("dark"), "eng", {}).ok());
  struct Case {
    std::string text;
    std::size_t found;
  };
  // Every word must match the start of a headword word: "light" finds two cards, but "light ye"
  // only "light year". A stray quote is ignored. OR is an ordinary word, so "light OR dark" finds
  // nothing, where an operator would have matched all three cards.
  for (const Case& c : {Case{"light", 2}, Case{"lighth", 1}, Case{"light ye", 1}, Case{"dar", 1},
                        Case{"\"light", 2}, Case{"it's", 0}, Case{"light OR dark", 0}}) {
    auto page = paginate_cards(db.pool(), c.text, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(page.ok()) << c.text << ": " << page.error().chain();
    EXPECT_EQ(page->entries.size(), c.found) << c.text;
  }
  // These are added after the counted cases, so they can't change the counts above. They give the
  // queries below something to match if query syntax were obeyed.
  for (const std::string& headword : zari::testing::kFtsBaitHeadwords) {
    ASSERT_TRUE(create_card_from_entry(db.pool(), db.add_entry(headword), "eng", {}).ok());
  }
  for (const std::string& query : zari::testing::kHostileFtsQueries) {
    auto page = paginate_cards(db.pool(), query, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(page.ok()) << query << ": " << page.error().chain();
    EXPECT_TRUE(page->entries.empty()) << "query: " << query;
  }
  // New cards start as Learning, so the status filter must remove both cards that the text alone
  // would find.
  auto known = paginate_cards(db.pool(), std::string("light"), CardStatus::Known, std::nullopt,
                              std::nullopt);
  ASSERT_TRUE(known.ok());
  EXPECT_TRUE(known->entries.empty());
}

TEST(FlashCardStore, GuestSeesGuestCardsAndUserSeesOwnCards) {
  TestDb db;
  const std::string entry = db.add_entry("moon");
  auto guest_card = create_card_from_entry(db.pool(), entry, "eng", {});
  ASSERT_TRUE(guest_card.ok());
  // The guest card is made before the sign-in and keeps no owner, so both cards exist for the same
  // entry and only the owner filter separates them.
  db.sign_in();
  auto user_card = create_card_from_entry(db.pool(), entry, "eng", {});
  ASSERT_TRUE(user_card.ok());
  auto page = paginate_cards(db.pool(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->entries.size(), 1u);
  EXPECT_EQ(page->entries[0].id, user_card->id);
}

}  // namespace
}  // namespace zari::flash

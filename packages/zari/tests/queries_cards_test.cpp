// The statements on `cards` against a real user.db with the dictionary attached: owner isolation,
// the card search, inserts and overwrites with and without optional columns, the grading
// transaction, paging and the conditional updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/uuid.h"
#include "fts_hostile_queries.h"
#include "queries_fixture.h"
#include "zari/queries/cards.h"
#include "zari/queries/reviews.h"

namespace cards = zari::queries::cards;
namespace card = zari::models::card;
using card::Card;
using card::CardStatus;

namespace {

// Two signed-in owners. The third kind of owner, a guest, is std::nullopt.
const std::string kAnn = "0b8e5f5e-3f0b-4e5c-9d7e-6a1e2f3c4d5e";
const std::string kBob = "7c9d1a2b-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

common::Time at(std::int64_t seconds) {
  return common::Time(std::chrono::seconds(seconds));
}

// A card falls due 100 s after its insert time, so one inserted at 10 is due at 110; the due-date
// tests count on this. The id and the learning status come from make_default().
Card make_card(const cards::Owner& owner, const std::string& entry_id, std::int64_t inserted) {
  Card c = Card::make_default();
  c.user_id = owner;
  c.entry_id = entry_id;
  c.inserted_at = at(inserted);
  c.updated_at = at(inserted);
  c.next_review_at = at(inserted + 100);
  return c;
}

// Every optional column but `deleted_at` given a value: texts that need quoting, a time with a
// fraction; the card stays live and learning.
Card with_every_optional_field(Card c) {
  c.synced_at = at(22);
  c.notes = "it's \"quoted\" ねこ";
  c.original_url = "https://example.org/?a='1'";
  c.original_page_title = "t";
  c.original_sentence = "s";
  c.stability = 1.25;
  c.difficulty = 7.5;
  // 23.12 s: the part below a second has to survive storing and reading back for the card to
  // compare equal.
  c.last_reviewed_at = common::Time(std::chrono::nanoseconds(23'120'000'000));
  c.accepted_answers = {"a", "b c"};
  return c;
}

// Works for full cards and for views. A set forgets order and repeats, so tests that care about
// order compare the list by index instead.
template <class AnyCard>
std::set<std::string> ids_of(const std::vector<AnyCard>& list) {
  std::set<std::string> ids;
  for (const AnyCard& c : list) ids.insert(c.id);
  return ids;
}

class CardQueries : public ::testing::Test {
 protected:
  // Borrows the pool's single connection until it returns. A test must therefore finish its
  // inserts before it keeps a `db` of its own, or this call waits out the pool's timeout. It
  // returns the card as the database gave it back, or the card passed in after recording a
  // failure.
  Card insert(Card c) {
    auto db = store_.connection();
    auto stored = cards::insert_card(db, c);
    EXPECT_TRUE(stored.ok()) << stored.error().chain();
    return stored.ok() ? *stored : c;
  }

  // The pool is empty when the database could not be opened. A fatal failure here makes gtest skip
  // the test body, which would otherwise use that empty pool.
  void SetUp() override { ASSERT_TRUE(store_.pool()) << "the test database did not open"; }

  zari::testing::UserDb store_;
};

}  // namespace

TEST_F(CardQueries, InsertListsOnlyPresentColumnsAndReadsTheRowBack) {
  Card bare = make_card(std::nullopt, "e1", 10);
  // With the due time cleared as well, the row goes in without an owner or a due time, and the
  // missing columns must read back as empty for the cards to be equal.
  bare.next_review_at.reset();
  Card stored = insert(bare);
  EXPECT_EQ(stored, bare);

  Card full = with_every_optional_field(make_card(kAnn, "e2", 20));
  full.deleted_at = at(21);
  full.status = CardStatus::Known;
  EXPECT_EQ(insert(full), full);

  auto db = store_.connection();
  // The same id again must be an error, not a silent replacement of the stored row.
  auto duplicate = cards::insert_card(db, full);
  EXPECT_FALSE(duplicate.ok());
  Card long_notes = make_card(kAnn, "e3", 30);
  // Notes may be 500 characters long and no longer. The refused insert leaves no row behind, which
  // is why the same card id can be used again for the 500-character try.
  long_notes.notes = std::string(501, 'n');
  EXPECT_FALSE(cards::insert_card(db, long_notes).ok());
  long_notes.notes = std::string(500, 'n');
  EXPECT_TRUE(cards::insert_card(db, long_notes).ok());
}

TEST_F(CardQueries, ReadsFailOnBadStoredValues) {
  Card c = insert(make_card(kAnn, "e1", 10));
  auto db = store_.connection();
  // The table's own check would refuse the status 'Known' with a capital K. Switching checks off
  // on this connection lets the bad value in, so that the reader is what has to catch it.
  ASSERT_TRUE(db->execute("PRAGMA ignore_check_constraints = ON").ok());
  ASSERT_TRUE(db->run("UPDATE cards SET status = 'Known' WHERE id = ?", c.id).ok());
  auto read = cards::card_by_id(db, c.id);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), "unknown card status Known");
  // The status is made valid again first, so the next failure can only come from the answers:
  // '[1]' is well-formed JSON, but its element is a number where a text is expected.
  ASSERT_TRUE(
      db->run("UPDATE cards SET status = 'learning', accepted_answers = '[1]' WHERE id = ?", c.id)
          .ok());
  EXPECT_FALSE(cards::card_by_id(db, c.id).ok());
  auto missing = cards::card_by_id(db, "no-such-card");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "Record not found");
}

TEST_F(CardQueries, OwnerFiltersNeverReachAnotherOwnersRows) {
  // The cards share entry e1, so a query that dropped its owner condition would return the other
  // owners' cards too.
  Card ann = insert(make_card(kAnn, "e1", 10));
  Card bob = insert(make_card(kBob, "e1", 20));
  Card guest = insert(make_card(std::nullopt, "e1", 30));
  Card ann_deleted = make_card(kAnn, "e1", 40);
  // Belongs to Ann and to the same entry as her live card, so the deletion mark alone must keep it
  // out of her lists below.
  ann_deleted.deleted_at = at(41);
  insert(ann_deleted);
  store_.add_entry(1, "e1", "cat");

  auto db = store_.connection();
  // Each owner must see exactly one card. The cutoff of 1000 lies after every due time here (110
  // to 140), so no card is missing merely because it is not due yet.
  for (const auto& [owner, expected] : std::vector<std::pair<cards::Owner, Card>>{
           {kAnn, ann}, {kBob, bob}, {std::nullopt, guest}}) {
    std::set<std::string> only{expected.id};
    EXPECT_EQ(ids_of(*cards::live_cards_of_entry(db, owner, "e1")), only);
    EXPECT_EQ(ids_of(*cards::live_cards_of_entries(db, owner, {"e1", "e9"})), only);
    EXPECT_EQ(ids_of(*cards::due_learning_cards(db, owner, at(1000))), only);
    EXPECT_EQ(ids_of(*cards::due_learning_views_unordered(db, owner, at(1000))), only);
    EXPECT_EQ(ids_of(cards::card_page(db, owner, std::nullopt, 1, 20)->entries), only);
    // The search goes through the dictionary headword, so it needs the "cat" entry added above;
    // "ca" matches it as a prefix.
    EXPECT_EQ(ids_of(cards::search_card_page(db, "ca", owner, std::nullopt, 1, 20)->entries), only);
  }
  // Guest cards are never pushed, and a user's push list holds only that user's cards.
  EXPECT_TRUE(cards::cards_to_push(db, std::nullopt)->empty());
  EXPECT_EQ(ids_of(*cards::cards_to_push(db, kBob)), (std::set<std::string>{bob.id}));
  EXPECT_EQ(cards::cards_to_push(db, kAnn)->size(), 2u);  // soft-deleted ones included

  // Adoption hands the guest's card to Bob, leaves Ann's card with her, and leaves nothing listed
  // under the guest owner.
  ASSERT_TRUE(cards::adopt_guest_cards(db, kBob).ok());
  EXPECT_EQ(cards::card_by_id(db, guest.id)->user_id, kBob);
  EXPECT_EQ(cards::card_by_id(db, ann.id)->user_id, kAnn);
  EXPECT_TRUE(cards::live_cards_of_entry(db, std::nullopt, "e1")->empty());
}

TEST_F(CardQueries, EmptyIdListsMatchNothing) {
  insert(make_card(kAnn, "e1", 10));
  auto db = store_.connection();
  // An empty list has to mean no rows, not no condition: if the filter were left out, the card
  // stored above would come back.
  EXPECT_TRUE(cards::cards_by_ids(db, {})->empty());
  EXPECT_TRUE(cards::live_cards_of_entries(db, kAnn, {})->empty());
}

TEST_F(CardQueries, DueCardsIncludeTheCutoffAndOnlyLiveLearningCards) {
  // Every optional field set, so that the views' own column list is checked field by field.
  Card due = insert(with_every_optional_field(make_card(kAnn, "e1", 10)));  // due at 110
  Card later = make_card(kAnn, "e2", 20);
  later.status = CardStatus::Later;
  insert(later);
  Card undated = make_card(kAnn, "e3", 30);
  // A card without a due time must be left out, not treated as overdue.
  undated.next_review_at.reset();
  insert(undated);
  // Written last but due first, so the order checked below cannot be the order in which the rows
  // were written.
  Card early = insert(make_card(kAnn, "e4", 5));  // due at 105
  auto db = store_.connection();
  // The cutoff itself counts: at 110 the cards due at 105 and 110 are both returned, at 109 only
  // the first.
  auto list = cards::due_learning_cards(db, kAnn, at(110));
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, early.id);
  EXPECT_EQ((*list)[1].id, due.id);
  EXPECT_EQ(cards::due_learning_cards(db, kAnn, at(109))->size(), 1u);

  auto views = cards::due_learning_views_unordered(db, kAnn, at(110));
  ASSERT_TRUE(views.ok()) << views.error().chain();
  EXPECT_EQ(ids_of(*views), (std::set<std::string>{early.id, due.id}));
  for (const card::ZariCard& view : *views) {
    const Card& stored = view.id == due.id ? due : early;
    // The view query must produce what converting the full card produces. Comparing the JSON shows
    // a field that was read from the wrong column or left out.
    EXPECT_EQ(card::to_json(view), card::to_json(card::ZariCard::from(stored, nullptr)));
  }
  EXPECT_EQ(cards::due_learning_views_unordered(db, kAnn, at(109))->size(), 1u);
}

TEST_F(CardQueries, PagesRunNewestFirstAndEndWithoutANextPage) {
  std::vector<std::string> newest_first;
  for (int i = 0; i < 45; ++i)
    newest_first.insert(newest_first.begin(), insert(make_card(kAnn, "e1", i)).id);
  auto db = store_.connection();
  struct Case {
    std::int32_t page;
    std::size_t size;
    std::optional<std::int32_t> next;
  };
  // 45 cards in pages of 20 make 20, 20 and 5. The short third page names no next page, and a page
  // past the end is empty rather than an error.
  for (const Case& c :
       {Case{1, 20, 2}, Case{2, 20, 3}, Case{3, 5, std::nullopt}, Case{4, 0, std::nullopt}}) {
    // No page size is passed, so the expected counts also pin the default of 20.
    auto page = cards::card_page(db, kAnn, std::nullopt, c.page, std::nullopt);
    ASSERT_TRUE(page.ok()) << page.error().chain();
    ASSERT_EQ(page->entries.size(), c.size) << "page " << c.page;
    EXPECT_EQ(page->next_page, c.next) << "page " << c.page;
    for (std::size_t i = 0; i < page->entries.size(); ++i) {
      // The last card of page 3 has i = 4, which gives (3 - 1) * 20 + 4 = 44, the oldest card.
      EXPECT_EQ(page->entries[i].id, newest_first[(c.page - 1) * 20 + i]);
    }
  }
  EXPECT_TRUE(cards::card_page(db, kAnn, CardStatus::Known, 1, 20)->entries.empty());
}

TEST_F(CardQueries, EqualInsertTimesAreOrderedByIdDescending) {
  Card a = make_card(kAnn, "e1", 10);
  Card b = make_card(kAnn, "e1", 10);
  // Fixed ids make the expected order known. Without a tie-break on the id, cards with equal times
  // could change places between two page queries, so that one shows twice and another not at all.
  a.id = "00000000-0000-4000-8000-000000000001";
  b.id = "00000000-0000-4000-8000-000000000002";
  insert(a);
  insert(b);
  auto db = store_.connection();
  auto page = cards::card_page(db, kAnn, std::nullopt, 1, 20);
  ASSERT_EQ(page->entries.size(), 2u);
  EXPECT_EQ(page->entries[0].id, b.id);
}

TEST_F(CardQueries, SearchKeepsUserTextOnePrefixPhrase) {
  const std::vector<std::pair<std::string, std::string>> headwords{
      {"e-cat", "cat"},           {"e-catalog", "catalogue"}, {"e-dog", "dog"},
      {"e-or", "cat OR dog"},     {"e-quote", "say \"hi\""},  {"e-neko", "猫"},
      {"e-nekoze", "猫背"},       {"e-cafe", "café au lait"}, {"e-apos", "it's"},
      {"e-near", "near the end"}, {"e-minus", "well-known"},
  };
  std::map<std::string, std::string> card_of_entry;
  std::int64_t row = 1;
  for (const auto& [uuid, headword] : headwords) {
    store_.add_entry(row++, uuid, headword);
    // `row` was already raised by add_entry's argument, so it now serves as a distinct insert
    // time. The map leads from the card id back to the entry, since the checks below name entries.
    card_of_entry[insert(make_card(kAnn, uuid, row)).id] = uuid;
  }
  // Takes the connection for one search and gives it back on return, which lets entries and cards
  // be added between searches. A failed search is recorded as a test failure, so the empty set it
  // returns cannot pass for "nothing found".
  auto search = [&](const std::string& text) {
    auto db = store_.connection();
    auto page = cards::search_card_page(db, text, kAnn, std::nullopt, 1, 50);
    EXPECT_TRUE(page.ok()) << text << ": " << (page.ok() ? "" : page.error().chain());
    std::set<std::string> entries;
    if (page.ok()) {
      for (const Card& c : page->entries) entries.insert(card_of_entry[c.id]);
    }
    return entries;
  };
  using Set = std::set<std::string>;
  // The last word is matched as a prefix, hence "catalogue"; "cat OR dog" is found because its
  // first word is cat.
  EXPECT_EQ(search("cat"), (Set{"e-cat", "e-catalog", "e-or"}));
  EXPECT_EQ(search("cat OR dog"), (Set{"e-or"}));  // a phrase, not an operator
  // The unpaired quote must be escaped or dropped, or the full-text query would be malformed.
  EXPECT_EQ(search("say \"hi"), (Set{"e-quote"}));
  EXPECT_EQ(search("猫"), (Set{"e-neko", "e-nekoze"}));
  EXPECT_EQ(search("café"), (Set{"e-cafe"}));
  EXPECT_EQ(search("it's"), (Set{"e-apos"}));
  // The phrase may begin at a later word of the headword: known is the second word of
  // "well-known".
  EXPECT_EQ(search("-known"), (Set{"e-minus"}));  // a word, not a NOT
  EXPECT_EQ(search("well-kn"), (Set{"e-minus"}));

  // The baits are stored after the ordinary searches so that they cannot change those results. For
  // example, "ice OR secret" run as an operator would find two of them, while as three words in a
  // row it finds none.
  for (const std::string& headword : zari::testing::kFtsBaitHeadwords) {
    const std::string uuid = "e-bait-" + headword;
    store_.add_entry(row++, uuid, headword);
    card_of_entry[insert(make_card(kAnn, uuid, row)).id] = uuid;
  }
  for (const std::string& query : zari::testing::kHostileFtsQueries) {
    EXPECT_EQ(search(query), Set{}) << "query: " << query;
  }
}

TEST_F(CardQueries, SearchPagesAndFiltersByStatus) {
  store_.add_entry(1, "e1", "cat");
  for (int i = 0; i < 3; ++i) insert(make_card(kAnn, "e1", i));
  Card known = make_card(kAnn, "e1", 9);
  known.status = CardStatus::Known;
  known = insert(known);
  auto db = store_.connection();
  // Four cards match, at two per page. The known card was inserted at 9 and the others at 0 to 2,
  // so it leads the first page.
  auto first = cards::paginate_cards(db, kAnn, std::string("ca"), std::nullopt, 1, 2);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->entries.size(), 2u);
  EXPECT_EQ(first->next_page, 2);
  EXPECT_EQ(first->entries[0].id, known.id);
  auto last = cards::paginate_cards(db, kAnn, std::string("ca"), std::nullopt, 2, 2);
  EXPECT_EQ(last->entries.size(), 2u);
  // This page is full and still the last one, so a full page alone must not be taken as a sign
  // that more follows.
  EXPECT_EQ(last->next_page, std::nullopt);
  // Text and status apply together: the three learning cards match the text but not the status.
  auto only_known = cards::paginate_cards(db, kAnn, std::string("cat"), CardStatus::Known, 1, 20);
  ASSERT_EQ(only_known->entries.size(), 1u);
  EXPECT_EQ(only_known->entries[0], known);
  // An empty search text lists every card (C8).
  EXPECT_EQ(cards::paginate_cards(db, kAnn, std::string(""), std::nullopt, 1, 20)->entries.size(),
            4u);
}

TEST_F(CardQueries, OverwriteWritesPresentColumnsAndKeepsTheRest) {
  Card stored = make_card(kAnn, "e1", 10);
  stored.notes = "mine";
  stored.deleted_at = at(11);
  stored.stability = 3.0;
  stored.original_url = "u";
  stored = insert(stored);

  // The pulled card has notes, deletion time and URL emptied while the stored row has them set, so
  // these three show whether an empty field is skipped or written.
  Card pulled = stored;
  pulled.notes.reset();
  pulled.deleted_at.reset();
  pulled.original_url.reset();
  pulled.stability = 4.5;
  pulled.status = CardStatus::Later;
  pulled.updated_at = at(50);
  pulled.synced_at = at(50);
  pulled.accepted_answers = {"x"};
  auto db = store_.connection();
  auto written = cards::overwrite_card(db, pulled);
  ASSERT_TRUE(written.ok()) << written.error().chain();
  EXPECT_EQ(written->notes, "mine");
  // A pulled card without a deletion time does not bring a locally deleted card back.
  EXPECT_EQ(written->deleted_at, at(11));
  EXPECT_EQ(written->original_url, "u");
  EXPECT_EQ(written->stability, 4.5);
  EXPECT_EQ(written->status, CardStatus::Later);
  EXPECT_EQ(written->updated_at, at(50));
  EXPECT_EQ(written->accepted_answers, card::AcceptedAnswers{"x"});

  Card unknown = pulled;
  // An overwrite is an update of an existing row. For an id not stored it reports not found and
  // does not insert the card.
  unknown.id = common::new_uuid_text();
  EXPECT_TRUE(common::is_not_found(cards::overwrite_card(db, unknown).error()));
}

TEST_F(CardQueries, PartialUpdatesWriteEmptyFieldsAsNull) {
  Card c = make_card(kAnn, "e1", 10);
  c.notes = "n";
  c.synced_at = at(12);
  c = insert(c);
  auto db = store_.connection();

  // Unlike overwrite_card, an empty field here is written as NULL. Clearing the sync time along
  // with the edit makes the card count as unsynced again.
  auto edited = cards::update_notes(db, {c.id, std::nullopt, std::nullopt, at(20)});
  ASSERT_TRUE(edited.ok());
  EXPECT_FALSE(edited->notes || edited->synced_at);
  EXPECT_EQ(edited->updated_at, at(20));

  // The empty third field is the next review time, so giving a status this way also takes away the
  // due date. The last value becomes the sync time, 31.
  auto status = cards::update_status(db, {c.id, CardStatus::Known, std::nullopt, at(30), at(31)});
  EXPECT_EQ(status->status, CardStatus::Known);
  EXPECT_FALSE(status->next_review_at.has_value());
  EXPECT_EQ(status->synced_at, at(31));

  // The row stays and can still be read, with its deletion time set and its sync time cleared.
  auto deleted = cards::soft_delete(db, {c.id, std::nullopt, at(40)});
  EXPECT_EQ(deleted->deleted_at, at(40));
  EXPECT_FALSE(deleted->synced_at.has_value());

  auto missing = cards::update_notes(db, {"nope", std::nullopt, std::nullopt, at(1)});
  EXPECT_TRUE(common::is_not_found(missing.error()));
  // Deleting an id that is not there succeeds, whereas updating one reports not found.
  EXPECT_TRUE(cards::hard_delete(db, "nope").ok());
  ASSERT_TRUE(cards::hard_delete(db, c.id).ok());
  EXPECT_TRUE(common::is_not_found(cards::card_by_id(db, c.id).error()));
}

TEST_F(CardQueries, MarkSyncedOnlyWhileTheCardIsUnchanged) {
  Card c = insert(make_card(kAnn, "e1", 10));
  auto db = store_.connection();
  ASSERT_TRUE(cards::update_notes(db, {c.id, "edited", std::nullopt, at(20)}).ok());
  // The push read the card at time 10 and the edit moved it to 20, so the time no longer matches.
  // The call succeeds but changes nothing, which keeps the newer edit marked as unsynced.
  ASSERT_TRUE(cards::mark_synced(db, c.id, c.updated_at, at(99)).ok());  // stale push
  EXPECT_FALSE(cards::card_by_id(db, c.id)->synced_at.has_value());
  ASSERT_TRUE(cards::mark_synced(db, c.id, at(20), at(99)).ok());
  EXPECT_EQ(cards::card_by_id(db, c.id)->synced_at, at(99));
}

TEST_F(CardQueries, GradingIsUndoneAsAWholeWhenTheReviewFails) {
  Card c = insert(make_card(kAnn, "e1", 10));
  zari::models::review::Review review = zari::models::review::Review::make_default();
  review.card_id = c.id;
  review.user_id = kAnn;
  // The new due time is 500, the stability 2.0 and the update time 60. The failed attempt below
  // must leave the last two as they are.
  card::GradeCardChangeset change{c.id,   CardStatus::Learning, at(500), 2.0, 5.0, at(60),
                                  at(60), std::nullopt};
  auto db = store_.connection();
  auto graded = cards::grade_with_review(db, change, review);
  ASSERT_TRUE(graded.ok()) << graded.error().chain();
  EXPECT_EQ(graded->stability, 2.0);
  EXPECT_EQ(zari::queries::reviews::reviews_to_push(db, kAnn)->size(), 1u);

  // The same review id again: the insert fails after the card update, and both are undone.
  change.stability = 9.0;
  // Both changed values differ from the stored ones (9.0 against 2.0, 70 against 60), so an update
  // that was not rolled back would show.
  change.updated_at = at(70);
  auto failed = cards::grade_with_review(db, change, review);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(cards::card_by_id(db, c.id)->stability, 2.0);
  EXPECT_EQ(cards::card_by_id(db, c.id)->updated_at, at(60));
  EXPECT_EQ(zari::queries::reviews::reviews_to_push(db, kAnn)->size(), 1u);
  // The failed grading must also close its transaction; left open, later statements on this
  // connection would become part of it.
  EXPECT_TRUE(db->is_autocommit());

  // A card that does not exist: not found, and no review is left behind.
  review.id = common::new_uuid_text();
  // The review gets a fresh id, so it could be inserted by itself; the missing card is the reason
  // the whole operation fails.
  change.id = "missing";
  EXPECT_TRUE(common::is_not_found(cards::grade_with_review(db, change, review).error()));
  EXPECT_EQ(zari::queries::reviews::reviews_to_push(db, kAnn)->size(), 1u);
}

// The join of cards with their dictionary entries, on the real dictionary tables, with the entry
// views built by a stand-in for the dictionary store's loaders.
#include <gtest/gtest.h>

#include "models/card_join.h"
#include "queries_fixture.h"
#include "zari/dict/entry_rows.h"

namespace card = zari::models::card;
using zari::models::entry::Entry;
using zari::models::entry::ZariEntry;

namespace {

// Builds the view from the entry row alone; counts its calls.
struct StandInLoaders {
  int many_calls = 0;

  // The list loader keeps a pointer to this object to count its calls, so the object must outlive
  // the loaders it hands out. The tests keep it as a fixture member.
  card::EntryLoaders loaders() {
    // The single loader gets the numeric row id and reads the row itself, whereas the list loader
    // is given rows that have already been read.
    return {[](sqlite::Connection& connection, std::int64_t id) -> common::Result<ZariEntry> {
              NEMLO_TRY_ASSIGN(Entry row, connection.query_one(
                                              std::string("SELECT ") + zari::dict::kEntryColumns +
                                                  " FROM entries WHERE entries.id = ?",
                                              zari::dict::read_entry_row, id));
              return view_of(row);
            },
            [this](sqlite::Connection&,
                   const std::vector<Entry>& rows) -> common::Result<std::vector<ZariEntry>> {
              ++many_calls;
              std::vector<ZariEntry> views;
              for (const Entry& row : rows) views.push_back(view_of(row));
              return views;
            }};
  }
  // The view's id is the entry's text id, not its row number; cards refer to entries by that same
  // text. The other fields keep their defaults.
  static ZariEntry view_of(const Entry& row) {
    ZariEntry view;
    view.id = row.uuid;
    view.lang = row.lang;
    view.headword = row.headword;
    return view;
  }
};

// A default card has a fresh random entry id that matches no entry, so a card meant to join must
// be given one of the ids added in SetUp.
card::Card card_for(const std::string& entry_id) {
  card::Card c = card::Card::make_default();
  c.entry_id = entry_id;
  return c;
}

class CardJoin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.pool()) << "the test database did not open";
    // Just these two entries exist. The tests use "e-gone" for a card whose entry is absent.
    store_.add_entry(1, "e-cat", "cat");
    store_.add_entry(2, "e-neko", "猫", "jpn");
  }
  zari::testing::UserDb store_;
  StandInLoaders stand_in_;
};

}  // namespace

TEST_F(CardJoin, OneCardGetsItsEntryOrNotFound) {
  auto db = store_.connection();
  card::Card c = card_for("e-neko");
  auto joined = card::load_associations_with(db, c, stand_in_.loaders());
  ASSERT_TRUE(joined.ok()) << joined.error().chain();
  EXPECT_EQ(joined->id, c.id);
  EXPECT_EQ(joined->entry->headword, "猫");
  EXPECT_EQ(joined->entry->lang, "jpn");
  auto json = card::to_json(*joined);
  EXPECT_FALSE(json.contains("user_id") || json.contains("deleted_at") || json.contains("card"));

  // For a single card an absent entry is an error, while the list forms leave such a card out and
  // still succeed.
  auto missing = card::load_associations_with(db, card_for("e-gone"), stand_in_.loaders());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "Record not found");
}

TEST_F(CardJoin, ListsKeepCardOrderAndDropCardsWithoutEntries) {
  auto db = store_.connection();
  // Of the places 0 to 3, place 1 has no entry, so the result holds cards 0, 2 and 3 in that
  // order. Two cards on one entry check that a view is not used up by the first.
  std::vector<card::Card> cards{card_for("e-neko"), card_for("e-gone"), card_for("e-cat"),
                                card_for("e-neko")};
  auto joined = card::load_associations_for_cards_with(db, cards, stand_in_.loaders());
  ASSERT_TRUE(joined.ok()) << joined.error().chain();
  ASSERT_EQ(joined->size(), 3u);
  EXPECT_EQ((*joined)[0].id, cards[0].id);
  EXPECT_EQ((*joined)[1].id, cards[2].id);
  EXPECT_EQ((*joined)[1].entry->headword, "cat");
  EXPECT_EQ((*joined)[2].entry->headword, "猫");      // a second card of one entry gets it too
  EXPECT_EQ((*joined)[0].entry, (*joined)[2].entry);  // and shares the first one's fields
  // The four cards cost one call of the list loader, with no call per card.
  EXPECT_EQ(stand_in_.many_calls, 1);

  auto none = card::load_associations_for_cards_with(db, {}, stand_in_.loaders());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(CardJoin, AnOrderPicksTheViewsAndNamesEachCardOnceAtMost) {
  auto db = store_.connection();
  std::vector<card::ZariCard> cards;
  // The places are 0 cat, 1 gone, 2 neko, 3 cat and 4 neko. The orders below are lists of these
  // places, and the entry fields start out as placeholders for the join to replace.
  for (const char* entry : {"e-cat", "e-gone", "e-neko", "e-cat", "e-neko"}) {
    cards.push_back(card::ZariCard::from(card_for(entry), card::no_entry_fields()));
  }
  // Whole orders are applied where the views lie (cycles of one, two and three places here); a
  // partial one picks its views out. The card without an entry (1) is left out of each.
  const struct {
    // Taking {1, 2, 0, 4, 3}: place 1 has no entry and drops out, which leaves 2, 0, 4, 3. An
    // empty order gives an empty list, not the cards in their old order.
    std::vector<std::size_t> order;
    std::vector<std::size_t> expected;
  } orders[] = {
      {{4, 3, 2, 1, 0}, {4, 3, 2, 0}},
      {{1, 2, 0, 4, 3}, {2, 0, 4, 3}},
      {{0, 1, 2, 3, 4}, {0, 2, 3, 4}},
      {{3, 0}, {3, 0}},
      {{}, {}},
  };
  for (const auto& [order, expected] : orders) {
    // The same cards serve each order and are compared with the result below, so the call must
    // leave the caller's list unchanged.
    auto joined = card::load_associations_for_views_with(db, cards, order, stand_in_.loaders());
    ASSERT_TRUE(joined.ok()) << joined.error().chain();
    ASSERT_EQ(joined->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const card::ZariCard& want = cards[expected[i]];
      EXPECT_EQ((*joined)[i].id, want.id) << "place " << i;
      EXPECT_EQ((*joined)[i].entry->headword, want.entry_id == "e-cat" ? "cat" : "猫");
    }
  }

  // A list of 5 has the places 0 to 4, so 5 is the first one outside. A bad order is refused as a
  // whole, even though its other places are valid.
  const struct {
    std::vector<std::size_t> order;
    const char* message;
  } refused[] = {
      {{0, 2, 0}, "card order names card 0 of a list of 5 twice"},
      {{1, 5}, "card order names card 5 of a list of 5 (out of it)"},
  };
  for (const auto& bad : refused) {
    auto result = card::load_associations_for_views_with(db, cards, bad.order, stand_in_.loaders());
    ASSERT_FALSE(result.ok()) << bad.message;
    EXPECT_EQ(result.error().message(), bad.message);
  }
}

TEST_F(CardJoin, AFailingLoaderFailsTheWholeList) {
  auto db = store_.connection();
  card::EntryLoaders failing = stand_in_.loaders();
  // Only the list loader is replaced. The card's entry exists, so the failure can come only from
  // loading the view; the message must arrive unchanged and the card must not be dropped as if it
  // had no entry.
  failing.many = [](sqlite::Connection&,
                    const std::vector<Entry>&) -> common::Result<std::vector<ZariEntry>> {
    return common::Error("missing blob for entry");
  };
  auto joined = card::load_associations_for_cards_with(db, {card_for("e-cat")}, failing);
  ASSERT_FALSE(joined.ok());
  EXPECT_EQ(joined.error().message(), "missing blob for entry");
}

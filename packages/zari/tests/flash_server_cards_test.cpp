// Server cards written into user.db, final deletes and guest adoption.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "flash_test_db.h"
#include "zari/flash/push_worker.h"
#include "zari/flash/server_cards.h"
#include "zari/queries/cards.h"

namespace zari::testing {
namespace {

namespace api = darurored::api::types;

// Each call draws new random ids, so two cards from here never share a key. The three times fall
// on different days, so a test can tell which one a stored column was copied from. Tests change
// single fields before they pass the card on.
api::Card server_card() {
  api::Card card;
  card.id = common::Uuid::random_v4();
  card.entry_id = common::Uuid::random_v4();
  card.inserted_at = *common::parse_rfc3339("2026-02-01T00:00:00Z");
  // The half second makes the equality checks on updated_at fail if storing a time as text and
  // reading it back drops the fraction.
  card.updated_at = *common::parse_rfc3339("2026-02-02T00:00:00.5Z");
  card.server_updated_at = *common::parse_rfc3339("2026-02-03T00:00:00Z");
  card.target_lang = api::CardTargetLang::Jpn;
  card.status = api::CardStatus::Later;
  // Out of alphabetical order, so comparing the list after a round trip also proves that its order
  // is kept.
  card.accepted_answers = {"b", "a"};
  card.deleted_at = card.updated_at;  // never stored by an insert
  return card;
}

TEST(ServerCards, AnInsertedCardIsSyncedAndNeverListedToPush) {
  TestDb db;
  // The fixture card names no user; the owner checked below is the account created here.
  const std::string user = db.sign_in();
  api::Card sent = server_card();
  sent.notes = "n";
  auto stored = flash::create_card_from_kesto_card(db.pool(), sent);
  ASSERT_TRUE(stored.ok()) << stored.error().chain();
  EXPECT_EQ(stored->id, sent.id.to_string());
  EXPECT_EQ(stored->user_id, user);
  EXPECT_EQ(stored->entry_id, sent.entry_id.to_string());
  EXPECT_EQ(stored->target_lang, "jpn");
  EXPECT_EQ(stored->status, models::card::CardStatus::Later);
  EXPECT_EQ(stored->updated_at, sent.updated_at);
  // synced_at takes the card's own updated_at (2 February, 00:00:00.5), neither server_updated_at
  // (3 February) nor the time of the write.
  EXPECT_EQ(stored->synced_at, sent.updated_at);
  EXPECT_EQ(stored->deleted_at, std::nullopt);
  EXPECT_EQ(stored->accepted_answers, (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(flash::push_worker::list_cards_to_push(db.pool())->empty());
  // The same id again fails on the key and writes nothing.
  EXPECT_FALSE(flash::create_card_from_kesto_card(db.pool(), sent).ok());
}

// Calls the conversion directly, so no database is needed. The fixture's own status is Later, so
// Learning and Known are the cases that show the value is really carried over.
TEST(ServerCards, EveryServerStatusIsStoredAsItself) {
  using models::card::CardStatus;
  for (const auto& [sent, stored] : {std::pair{api::CardStatus::Learning, CardStatus::Learning},
                                     std::pair{api::CardStatus::Later, CardStatus::Later},
                                     std::pair{api::CardStatus::Known, CardStatus::Known}}) {
    api::Card card = server_card();
    card.status = sent;
    EXPECT_EQ(flash::local_card_from_server(card, std::nullopt, false).status, stored);
  }
}

TEST(ServerCards, AnOverwriteKeepsLocalValuesTheServerLeavesEmpty) {
  TestDb db;
  db.sign_in();
  api::Card sent = server_card();
  sent.deleted_at.reset();
  ASSERT_TRUE(flash::create_card_from_kesto_card(db.pool(), sent).ok());
  // Plain SQL changes these two columns and leaves updated_at and synced_at as the insert wrote
  // them. The sent card sets neither notes nor stability, so the update must read their absence as
  // "keep", not as "clear".
  db.exec(fmt::format("UPDATE cards SET notes = 'local', stability = 2.5 WHERE id = '{}'",
                      sent.id.to_string()));
  // One hour on, 01:00:00.5, so the synced_at check below cannot pass on the value left by the
  // insert. An update does store deleted_at, unlike an insert.
  sent.updated_at += std::chrono::hours(1);
  sent.deleted_at = sent.updated_at;
  auto stored = flash::update_card_from_kesto_card(db.pool(), sent);
  ASSERT_TRUE(stored.ok()) << stored.error().chain();
  EXPECT_EQ(stored->notes, "local");
  EXPECT_EQ(stored->stability, 2.5);
  EXPECT_EQ(stored->deleted_at, sent.updated_at);
  EXPECT_EQ(stored->synced_at, sent.updated_at);
  // A new random id that was never inserted: the update must report not found instead of creating
  // the row.
  api::Card unknown = server_card();
  auto missing = flash::update_card_from_kesto_card(db.pool(), unknown);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(common::is_not_found(missing.error()));
}

TEST(ServerCards, HardDeleteKeepsReviewsAndAcceptsUnknownIds) {
  TestDb db;
  const std::string id = common::new_uuid_text();
  db.exec(
      fmt::format("INSERT INTO cards (id, entry_id, target_lang, inserted_at, updated_at) VALUES "
                  "('{0}', 'e', 'eng', '2026-01-01 00:00:00+00:00', '2026-01-01 00:00:00+00:00'); "
                  "INSERT INTO reviews (id, card_id, rating, reviewed_at) VALUES "
                  "('r', '{0}', 3, '2026-01-01 00:00:00+00:00')",
                  id));
  EXPECT_TRUE(flash::hard_delete_card(db.pool(), id).ok());
  // The row is already gone here, so deleting must also succeed when it matches nothing.
  EXPECT_TRUE(flash::hard_delete_card(db.pool(), id).ok());
  EXPECT_EQ(db.count("SELECT count(*) FROM cards"), 0);
  // The review outlives its card, and its card_id then points at no row; a cascading delete would
  // give 0.
  EXPECT_EQ(db.count("SELECT count(*) FROM reviews"), 1);
}

TEST(GuestAdoption, MovesOnlyGuestRowsAndLeavesThemToPush) {
  TestDb db;
  db.exec(
      "INSERT INTO cards (id, user_id, entry_id, target_lang, inserted_at, updated_at) VALUES "
      "('g', NULL, 'e', 'eng', '2026-01-01 00:00:00+00:00', '2026-01-01 00:00:00+00:00'), "
      "('o', 'other', 'e', 'eng', '2026-01-01 00:00:00+00:00', '2026-01-01 00:00:00+00:00'); "
      "INSERT INTO reviews (id, card_id, rating, reviewed_at, user_id) VALUES "
      "('rg', 'g', 3, '2026-01-01 00:00:00+00:00', NULL), "
      "('ro', 'o', 3, '2026-01-01 00:00:00+00:00', 'other')");
  // Without an account there is nobody to give them to.
  ASSERT_TRUE(flash::assign_guest_data_to_current_user(db.pool()).ok());
  // The call succeeds without an account but must leave the guest card ownerless, or the adoption
  // after sign-in would find nothing to move.
  EXPECT_EQ(db.count("SELECT count(*) FROM cards WHERE user_id IS NULL"), 1);

  const std::string user = db.sign_in();
  ASSERT_TRUE(flash::assign_guest_data_to_current_user(db.pool()).ok());
  // Adoption sets the owner and must leave synced_at null, since a filled synced_at would mark the
  // card as already sent.
  EXPECT_EQ(db.count(fmt::format("SELECT count(*) FROM cards WHERE id = 'g' AND user_id = '{}' "
                                 "AND synced_at IS NULL",
                                 user)),
            1);
  EXPECT_EQ(
      db.count(fmt::format(
          "SELECT count(*) FROM reviews WHERE id = 'rg' AND user_id = '{}' AND synced_at IS NULL",
          user)),
      1);
  // The new user id is a random UUID and cannot equal 'other', so a count of 1 means this row kept
  // its owner.
  EXPECT_EQ(db.count("SELECT count(*) FROM cards WHERE user_id = 'other'"), 1);
  EXPECT_EQ(db.count("SELECT count(*) FROM reviews WHERE user_id = 'other'"), 1);
}

}  // namespace
}  // namespace zari::testing

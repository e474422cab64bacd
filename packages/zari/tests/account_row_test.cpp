// The account row: guest use without it, creation, profile and cursor updates.
#include <gtest/gtest.h>

#include "flash_test_db.h"
#include "zari/account.h"

namespace zari::account {
namespace {

using testing::TestDb;

// Dereferenced without a check because the text is a fixed, valid time. The fraction .12 makes the
// cursor comparisons below also cover parts of a second.
const common::Time kCursor = *common::parse_db_time("2026-09-12 08:15:30.12+00:00");

TEST(AccountRow, NoRowMeansGuest) {
  TestDb db;
  // Guest use is a successful read with an empty optional, which differs from a failed read; the
  // last test in this file covers the failure.
  auto account = get_account(db.pool());
  ASSERT_TRUE(account.ok()) << account.error().chain();
  EXPECT_FALSE(account->has_value());
  auto user = current_user_id(db.pool());
  ASSERT_TRUE(user.ok());
  EXPECT_FALSE(user->has_value());
}

TEST(AccountRow, CreateReadAndRefuseASecondRowOfTheSameUser) {
  TestDb db;
  // The input lists the username before the token, while Account below has the token third and the
  // username last, so swapped fields would show up here.
  auto created = create_account(db.pool(), {"u-1", "ada@example.com", "ada", "token-1"});
  ASSERT_TRUE(created.ok()) << created.error().chain();
  EXPECT_EQ(*created,
            (Account{"u-1", "ada@example.com", "token-1", std::nullopt, std::nullopt, "ada"}));
  // The first star opens the result, the second the optional inside it.
  EXPECT_EQ(**get_account(db.pool()), *created);
  EXPECT_EQ(**current_user_id(db.pool()), "u-1");
  EXPECT_FALSE(create_account(db.pool(), {"u-1", "b@example.com", "b", "token-2"}).ok());
}

TEST(AccountRow, ASecondSignInOfAnotherUserFailsAndLeavesTheFirst) {
  TestDb db;
  ASSERT_TRUE(create_account(db.pool(), {"u-1", "ada@example.com", "ada", "token-1"}).ok());
  auto second = create_account(db.pool(), {"u-2", "bob@example.com", "bob", "token-2"});
  ASSERT_FALSE(second.ok());
  // A different user id does not collide with the stored one, so this refusal has to come from a
  // rule that allows a single account.
  EXPECT_EQ(second.error().message(), "an account is already signed in");
  EXPECT_EQ(get_account(db.pool())->value().user_id, "u-1");
}

TEST(AccountRow, ProfileUpdateNeedsTheStoredUser) {
  TestDb db;
  ASSERT_TRUE(create_account(db.pool(), {"u-1", "ada@example.com", "ada", "token-1"}).ok());
  auto updated = update_account(db.pool(), {"u-1", "new@example.com", "lovelace"});
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated->email, "new@example.com");
  EXPECT_EQ(updated->username, "lovelace");
  // A profile carries no token, so the update must leave the stored one in place or the user would
  // be signed out.
  EXPECT_EQ(updated->token, "token-1");

  auto other = update_account(db.pool(), {"u-2", "x@example.com", "x"});
  ASSERT_FALSE(other.ok());
  EXPECT_TRUE(common::is_not_found(other.error()));
  EXPECT_EQ(get_account(db.pool())->value().email, "new@example.com");
}

TEST(AccountRow, CursorSettersReturnTheRowAsStored) {
  TestDb db;
  auto created = create_account(db.pool(), {"u-1", "ada@example.com", "ada", "token-1"});
  ASSERT_TRUE(created.ok());
  Account stale = *created;
  // Changes only the copy in memory. The setter must write just the cursor and answer from the
  // stored row, so this address must not come back.
  stale.email = "not-written@example.com";
  auto cards = update_account_synced_at(db.pool(), stale, kCursor);
  ASSERT_TRUE(cards.ok()) << cards.error().chain();
  EXPECT_EQ(cards->synced_at, kCursor);
  EXPECT_EQ(cards->email, "ada@example.com");
  EXPECT_FALSE(cards->reviews_synced_at.has_value());

  // The two cursors are independent: moving the reviews cursor one hour ahead leaves synced_at at
  // its old value.
  auto reviews =
      update_account_reviews_synced_at(db.pool(), *cards, kCursor + std::chrono::hours(1));
  ASSERT_TRUE(reviews.ok());
  EXPECT_EQ(reviews->synced_at, kCursor);
  EXPECT_EQ(reviews->reviews_synced_at, kCursor + std::chrono::hours(1));
}

TEST(AccountRow, AFailingReadIsAnErrorNotGuestUse) {
  TestDb db(1);
  ASSERT_TRUE(create_account(db.pool(), {"u-1", "ada@example.com", "ada", "token-1"}).ok());
  // Takes the table away so that the query itself fails. Treating that as "no row" would make a
  // signed-in user look like a guest.
  db.exec("ALTER TABLE accounts RENAME TO accounts_gone");
  EXPECT_FALSE(get_account(db.pool()).ok());
  EXPECT_FALSE(current_user_id(db.pool()).ok());
}

}  // namespace
}  // namespace zari::account

// Paging of a select statement over a small table: first, middle, last and beyond-the-end pages,
// the wrap-around of the offset, and the reply form.
#include "sqlite/pagination.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "sqlite/connection.h"

namespace pg = sqlite::pagination;

namespace {

// Runs paged selects over an in-memory table holding the numbers 1 to a chosen count, so the
// expected entries of a page follow from its number and size. A test calls fill first, then page,
// which sends the query through Paginated and maps rows with read_n. The offset arithmetic and the
// JSON form are tested without the table.
std::int64_t read_n(const sqlite::Row& row) {
  return row.int64(0);
}

class PaginationTest : public ::testing::Test {
 protected:
  // A failed ASSERT here leaves only this helper, not the calling test.
  void fill(int rows) {
    ASSERT_TRUE(db_.execute("CREATE TABLE t (n INTEGER NOT NULL, tag TEXT NOT NULL)").ok());
    auto insert = db_.prepare("INSERT INTO t (n, tag) VALUES (?, ?)");
    ASSERT_TRUE(insert.ok());
    for (int n = 1; n <= rows; ++n) {
      // The one prepared statement is reused, and SQLite refuses new bindings on a statement that
      // has run until it is reset.
      insert->reset();
      insert->bind_all(n, n % 2 == 0 ? "even" : "odd");
      ASSERT_TRUE(insert->run().ok());
    }
  }

  // On failure this records the error chain and returns an empty page, so the caller can go on
  // comparing.
  pg::Page<std::int64_t> page(std::optional<std::int32_t> number,
                              std::optional<std::int32_t> per_page,
                              pg::Query query = {"SELECT n FROM t ORDER BY n", {}}) {
    auto result = pg::Paginated::of(std::move(query), number, per_page).get_results(db_, read_n);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().chain());
    return result.ok() ? *result : pg::Page<std::int64_t>{};
  }

  // The database lives as long as the fixture object, which googletest creates anew for each test,
  // so fill can always create t.
  sqlite::Connection db_ = std::move(sqlite::Connection::open(":memory:").value());
};

}  // namespace

TEST_F(PaginationTest, WalksFortyFiveRowsInPagesOfTwenty) {
  fill(45);
  struct Case {
    std::int32_t page;
    std::size_t rows;
    std::int64_t first;
    std::optional<std::int32_t> next;
  };
  // Page 3 skips 40 rows and finds 41 to 45. Page 0 gives offset -20, which SQLite treats as 0, so
  // the first rows return and the next page is 0 + 1.
  const Case cases[] = {{1, 20, 1, 2},
                        {2, 20, 21, 3},
                        {3, 5, 41, std::nullopt},
                        {4, 0, 0, std::nullopt},
                        {0, 20, 1, 1}};
  for (const Case& c : cases) {
    auto result = page(c.page, 20);
    ASSERT_EQ(result.entries.size(), c.rows) << "page " << c.page;
    // front() on an empty vector is undefined, so the 0 given for page 4 is never compared.
    if (c.rows > 0) {
      EXPECT_EQ(result.entries.front(), c.first) << "page " << c.page;
    }
    EXPECT_EQ(result.next_page, c.next) << "page " << c.page;
  }
}

TEST_F(PaginationTest, ExactlyOneFullPageHasNoNextPage) {
  fill(20);
  auto result = page(std::nullopt, std::nullopt);  // defaults: page 1, 20 per page
  EXPECT_EQ(result.entries.size(), 20u);
  EXPECT_EQ(result.next_page, std::nullopt);
}

TEST_F(PaginationTest, PageSizeZeroOnlyTellsWhetherARowExists) {
  fill(3);
  EXPECT_TRUE(page(1, 0).entries.empty());
  EXPECT_EQ(page(1, 0).next_page, 2);
  // The offset is (4 - 1) * 0 = 0, so a row is still found and the page number keeps growing.
  EXPECT_EQ(page(4, 0).next_page, 5);
}

TEST_F(PaginationTest, BindsTheQueryValuesBeforeLimitAndOffset) {
  fill(10);
  // The filter leaves 4, 6, 8 and 10; page 2 of size 2 skips the first two.
  auto result = page(2, 2,
                     {"SELECT n FROM t WHERE tag = ? AND n > ? ORDER BY n",
                      {std::string("even"), std::int64_t{2}}});
  EXPECT_EQ(result.entries, (std::vector<std::int64_t>{8, 10}));
  EXPECT_EQ(result.next_page, std::nullopt);
}

TEST(PageOffset, WrapsAroundInThirtyTwoBits) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(pg::page_offset(1, 20), 0);
  EXPECT_EQ(pg::page_offset(3, 21), 42);
  EXPECT_EQ(pg::page_offset(0, 20), -20);
  EXPECT_EQ(pg::page_offset(kMax, 2), -4);  // 2 * (2^31 - 2) wraps to -4
  // kMin - 1 wraps to kMax; the next case multiplies that by -1, giving -kMax, which is kMin + 1.
  EXPECT_EQ(pg::page_offset(kMin, 1), kMax);
  EXPECT_EQ(pg::page_offset(kMin, -1), kMin + 1);
  EXPECT_EQ(pg::Paginated::of({"SELECT 1", {}}, 3, 21).offset, 42);
}

TEST_F(PaginationTest, AHugePageNumberReadsPastTheEndWithoutOverflow) {
  fill(3);
  auto result = page(std::numeric_limits<std::int32_t>::max(), 1);
  EXPECT_TRUE(result.entries.empty());
  EXPECT_EQ(result.next_page, std::nullopt);
}

TEST(PageJson, WritesEntriesThenNextPage) {
  pg::Page<int> empty;
  EXPECT_EQ(pg::page_to_json(empty, [](int n) { return n; }).dump(),
            R"({"entries":[],"next_page":null})");
  // The function is applied to the entries only: next_page stays 3, not 30.
  pg::Page<int> some{{1, 2}, 3};
  EXPECT_EQ(pg::page_to_json(some, [](int n) { return n * 10; }).dump(),
            R"({"entries":[10,20],"next_page":3})");
}

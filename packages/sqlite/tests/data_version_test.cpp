// Data-version reads: stable without foreign commits, changed by another connection's commit, on
// the main and an attached schema, and strict about the row they read.
#include "sqlite/data_version.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "sqlite/connection.h"

namespace {

// Checks the data-version readers against real database files in a scratch directory. Every call
// of open_with_attachment opens its own connection to the same two files, the second attached as
// dict, so one connection can watch while another commits. The remaining tests give the readers a
// schema name carrying extra SQL, and hand-made rows.
class DataVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart. Tests in one process share this path, so
    // TearDown has to remove it, or a repeated run would find table t already there.
    dir_ = std::filesystem::temp_directory_path() /
           ("nemlo-data-version-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    main_ = (dir_ / "main.db").string();
    other_ = (dir_ / "other.db").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  sqlite::Connection open_with_attachment() {
    auto db = sqlite::Connection::open(main_);
    EXPECT_TRUE(db.ok());
    auto attach = db->prepare("ATTACH DATABASE ? AS dict");
    EXPECT_TRUE(attach.ok() && attach->bind(1, other_).run().ok());
    return std::move(db).value();
  }

  std::filesystem::path dir_;
  std::string main_;
  std::string other_;
};

}  // namespace

TEST_F(DataVersionTest, ChangesOnlyWithAnotherConnectionsCommit) {
  sqlite::Connection watcher = open_with_attachment();
  sqlite::Connection writer = open_with_attachment();
  ASSERT_TRUE(writer.execute("CREATE TABLE t (x); CREATE TABLE dict.u (y)").ok());

  // Read after the tables exist, so the writer's schema commit is already behind the baseline. The
  // numbers only mean something when compared on one connection.
  auto main_before = sqlite::data_version(watcher);
  auto dict_before = sqlite::data_version_of(watcher, "dict");
  ASSERT_TRUE(main_before.ok() && dict_before.ok());
  EXPECT_EQ(*sqlite::data_version(watcher), *main_before);

  ASSERT_TRUE(watcher.execute("INSERT INTO t VALUES (1)").ok());  // its own commit
  EXPECT_EQ(*sqlite::data_version(watcher), *main_before);

  // This commit touches only the attached file, so main's version must stay while dict's moves.
  ASSERT_TRUE(writer.execute("INSERT INTO dict.u VALUES (1)").ok());
  EXPECT_EQ(*sqlite::data_version(watcher), *main_before);
  EXPECT_NE(*sqlite::data_version_of(watcher, "dict"), *dict_before);

  ASSERT_TRUE(writer.execute("INSERT INTO t VALUES (2)").ok());
  EXPECT_NE(*sqlite::data_version(watcher), *main_before);
}

TEST_F(DataVersionTest, ASchemaNameCannotAddSql) {
  sqlite::Connection db = open_with_attachment();
  EXPECT_TRUE(sqlite::data_version_of(db, "main").ok());
  auto injected = sqlite::data_version_of(db, "main.data_version; DROP TABLE x; --");
  EXPECT_FALSE(injected.ok());
}

TEST_F(DataVersionTest, TheRowReaderNamesAMissingOrNullColumn) {
  sqlite::Connection db = open_with_attachment();
  auto missing = db.query_one("SELECT 1 AS other", sqlite::read_data_version_row);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "Column `data_version` was not present in query");
  auto null = db.query_one("SELECT NULL AS data_version", sqlite::read_data_version_row);
  ASSERT_FALSE(null.ok());
  EXPECT_NE(null.error().message().find("null"), std::string::npos);
  // WHERE 0 yields no row at all, which must be told apart from a row holding null.
  auto none = db.query_one("SELECT 1 AS data_version WHERE 0", sqlite::read_data_version_row);
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(common::is_not_found(none.error()));
}

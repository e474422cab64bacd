// The local key-value settings and the installation id, also when two processes ask first at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "flash_test_db.h"
#include "zari/settings.h"

namespace zari::settings {
namespace {

using testing::TestDb;

// Exercises the settings functions through a database pool: plain reads, overwrites and removals
// first, then the installation id, which is an ordinary row under kInstallIdKey and can be read
// and overwritten like one. The last test forks six processes that open the same two database
// files, wait on one pipe to be released together, and send their answers back through a second
// pipe. The parent reaps them, reads the answers and compares them with the stored row.
TEST(SettingsStore, GetSetAndRemove) {
  TestDb db;
  auto missing = get(db.pool(), "nothing");
  // A missing key is a successful read of an empty optional. The result therefore has two layers,
  // which is why a present value takes two dereferences.
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  EXPECT_TRUE(remove(db.pool(), "nothing").ok());

  ASSERT_TRUE(set(db.pool(), "k", "first").ok());
  ASSERT_TRUE(set(db.pool(), "k", "second").ok());
  EXPECT_EQ(**get(db.pool(), "k"), "second");
  EXPECT_EQ(db.count("SELECT count(*) FROM settings WHERE key = 'k'"), 1);
  ASSERT_TRUE(remove(db.pool(), "k").ok());
  EXPECT_FALSE(get(db.pool(), "k")->has_value());
}

TEST(SettingsStore, InstallIdIsMadeOnceAndStoredTextIsKept) {
  TestDb db;
  auto first = install_id(db.pool());
  ASSERT_TRUE(first.ok()) << first.error().chain();
  EXPECT_TRUE(common::is_canonical_uuid(*first));
  EXPECT_EQ(first->size(), 36u);
  EXPECT_EQ(*install_id(db.pool()), *first);
  EXPECT_EQ(**get(db.pool(), kInstallIdKey), *first);

  ASSERT_TRUE(set(db.pool(), kInstallIdKey, "not a uuid").ok());
  EXPECT_EQ(*install_id(db.pool()), "not a uuid");
}

// Several processes open the same fresh files and ask for the id at the same moment: every one
// receives the id that ends up stored.
TEST(SettingsStore, InstallIdRaceBetweenProcessesYieldsOneId) {
  const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "nemlo-race-XXXXXX").string();
    return std::string(mkdtemp(pattern.data()));
  }();
  const std::string user_db = dir + "/user.db";
  const std::string dict_db = dir + "/dictionary.db";
  // Set the files up in a child, so that this process starts no pool threads before forking.
  if (pid_t setup = fork(); setup == 0) {
    _exit(db::init(user_db, dict_db, 1).ok() ? 0 : 1);
  } else {
    int status = 0;
    waitpid(setup, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }

  constexpr int kRacers = 6;
  int start[2];
  int answers[2];
  ASSERT_EQ(pipe(start), 0);
  ASSERT_EQ(pipe(answers), 0);
  std::vector<pid_t> racers;
  for (int i = 0; i < kRacers; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      close(start[1]);
      auto pool = db::init(user_db, dict_db, 1);
      char go = 0;
      // The pool is opened before the wait, so that after the release only install_id is left to
      // run and the calls overlap as much as possible.
      if (read(start[0], &go, 1) != 1 || !pool.ok()) _exit(1);
      auto id = install_id(*pool);
      if (!id.ok()) _exit(2);
      const std::string line = *id + "\n";
      // The line is 37 bytes for a 36-character id, well below PIPE_BUF, so the pipe takes it in
      // one piece and answers cannot mix.
      _exit(write(answers[1], line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0
                                                                                             : 3);
    }
    racers.push_back(pid);
  }
  // The read loop below ends at end of file, which comes only once this process has closed its
  // write end too.
  close(answers[1]);
  close(start[0]);
  // One byte per racer: each child reads exactly one, so six bytes release six children.
  const std::string go(kRacers, 'g');
  ASSERT_EQ(write(start[1], go.data(), go.size()), static_cast<ssize_t>(go.size()));
  close(start[1]);
  for (pid_t pid : racers) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::string received;
  char buffer[512];
  for (ssize_t n; (n = read(answers[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  close(answers[0]);

  std::set<std::string> ids;
  for (std::size_t at = 0, end; (end = received.find('\n', at)) != std::string::npos;
       at = end + 1) {
    ids.insert(received.substr(at, end - at));
  }
  ASSERT_EQ(ids.size(), 1u) << received;
  auto pool = db::init(user_db, dict_db, 1);
  ASSERT_TRUE(pool.ok());
  EXPECT_EQ(**get(*pool, kInstallIdKey), *ids.begin());
  // Lets go of the pool handle before the files under it are deleted.
  pool->reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zari::settings

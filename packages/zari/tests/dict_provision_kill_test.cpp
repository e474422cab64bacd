// Provisioning killed with SIGKILL at random moments of its download or install: the dictionary is
// always one whole artifact or the other, never a mixture, and the next run completes.
//
// The child is this test binary again, running its child role ProvisionKillChild with the data
// directory and the backend's URL in its environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "dict_backend_support.h"
#include "nemlo_testing/child_roles.h"
#include "zari/db.h"
#include "zari/dict/artifact.h"
#include "zari/dict/replicator.h"
#include "zari/sync/dictionaries.h"
#include "zari/sync/lease.h"
#include "zari/sync/progress.h"

extern char** environ;

namespace dict_test {
namespace {

constexpr const char* kDirVariable = "NEMLO_PROVISION_CHILD_DIR";
constexpr const char* kUrlVariable = "NEMLO_PROVISION_CHILD_URL";
// When set, the child kills itself right after its install commits, before the checkpoint.
constexpr const char* kKillAfterCommitVariable = "NEMLO_PROVISION_CHILD_KILL_AFTER_COMMIT";
constexpr int kReadyFd = 3;  // the child writes one byte here once its pool is open

NEMLO_CHILD_ROLE(ProvisionKillChild) {
  const char* dir = std::getenv(kDirVariable);
  const char* url = std::getenv(kUrlVariable);
  ASSERT_TRUE(dir != nullptr && url != nullptr) << "the kill test gives its child both variables";
  darurored::testing::set_api_url(std::string(url));
  auto pool = zari::db::init_device(dir, 1);
  ASSERT_TRUE(pool.ok()) << pool.error().chain();
  if (std::getenv(kKillAfterCommitVariable) != nullptr) {
    zari::dict::artifact::set_install_committed_hook_for_tests([] { raise(SIGKILL); });
  }
  ASSERT_EQ(write(kReadyFd, "r", 1), 1) << "the parent waits for this before it picks its moment";
  auto installed = zari::dict::replicator::provision_under_lease(*pool, [](auto) {});
  ASSERT_TRUE(installed.ok()) << installed.error().chain();
  ASSERT_TRUE(*installed);
}

class ProvisionKillTest : public DictBackendTest {
 protected:
  // Starts the child provisioning run and waits until its pool is open (the slow key derivation is
  // behind it and provisioning begins); its pid.
  pid_t spawn_child(bool kill_after_commit = false) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = nemlo_testing::child_argument("ProvisionKillChild");
    std::vector<std::string> environment = {std::string(kDirVariable) + "=" + db_.dir().string(),
                                            std::string(kUrlVariable) + "=" + server_->api_url()};
    if (kill_after_commit) environment.push_back(std::string(kKillAfterCommitVariable) + "=1");
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    std::vector<char*> argv = {self.data(), filter.data(), nullptr};
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ready[1], kReadyFd);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    char byte = 0;
    EXPECT_EQ(poll(&wait, 1, 60'000), 1) << "the child never got its pool";
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    return pid;
  }

  static int wait_for(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
  }

  // The installed headwords in order, one text.
  std::string headwords() const {
    auto c = pool()->get();
    return (*c)
        ->query_one(
            "SELECT coalesce(group_concat(headword, ','), '') FROM "
            "(SELECT headword FROM dict.entries ORDER BY headword)",
            [](const sqlite::Row& row) { return row.text(0); })
        .value();
  }

  void serve(const std::string& artifact) {
    server_->dictionary().set_artifact_bytes(artifact, artifact_id_, artifact_time_);
  }
};

TEST_F(ProvisionKillTest, KilledRunsLeaveOneWholeDictionaryAndTheNextRunCompletes) {
  // Two artifacts with different entries; rounds alternate between them.
  std::vector<wire::ModifiedDictionaryEntry> first, second;
  for (std::uint8_t n = 1; n <= 60; ++n) {
    first.push_back(full_entry(n, Lang::Eng, "first" + std::to_string(n)));
    second.push_back(
        full_entry(static_cast<std::uint8_t>(n + 100), Lang::Jpn, "second" + std::to_string(n)));
  }
  write_plain_artifact(scratch("first.db"), first);
  write_plain_artifact(scratch("second.db"), second);
  const std::string artifacts[] = {seal(read_bytes(scratch("first.db"))),
                                   seal(read_bytes(scratch("second.db")))};
  // Slow pieces stretch the download, so kills land in it as well as in the install.
  server_->dictionary().set_serving({true, 4096, std::nullopt});

  serve(artifacts[0]);
  pid_t timed = spawn_child();
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(wait_for(timed), 0) << "a run left alone completes";
  auto full_run = std::chrono::steady_clock::now() - started;  // its download and install
  const std::string wholes[] = {headwords(), [&] {
                                  serve(artifacts[1]);
                                  EXPECT_EQ(wait_for(spawn_child()), 0);
                                  return headwords();
                                }()};
  ASSERT_NE(wholes[0], wholes[1]);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> delay_us(
      0, std::chrono::duration_cast<std::chrono::microseconds>(full_run).count());
  for (int round = 0; round < 20; ++round) {
    serve(artifacts[round % 2]);
    pid_t child = spawn_child();
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(child, SIGKILL);
    wait_for(child);
    std::string now = headwords();
    EXPECT_TRUE(now == wholes[0] || now == wholes[1]) << "round " << round << ": " << now;
    auto c = pool()->get();
    EXPECT_EQ((*c)->query_one("PRAGMA dict.integrity_check",
                              [](const sqlite::Row& row) { return row.text(0); })
                  .value(),
              "ok")
        << "round " << round;
  }

  serve(artifacts[1]);
  ASSERT_EQ(wait_for(spawn_child()), 0) << "the run after the kills completes";
  EXPECT_EQ(headwords(), wholes[1]);
  EXPECT_FALSE(std::filesystem::exists(artifact_path()));
}

TEST_F(ProvisionKillTest, ASideFileLeftByAKillAfterTheCommitIsRemovedByTheNextPass) {
  std::vector<wire::ModifiedDictionaryEntry> entries;
  for (std::uint8_t n = 1; n <= 20; ++n)
    entries.push_back(full_entry(n, Lang::Eng, "w" + std::to_string(n)));
  write_plain_artifact(scratch("plain.db"), entries);
  serve(seal(read_bytes(scratch("plain.db"))));
  int status = wait_for(spawn_child(/*kill_after_commit=*/true));
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  ASSERT_TRUE(std::filesystem::exists(artifact_path())) << "the kill left the side file";
  ASSERT_TRUE(zari::dict::artifact::is_provisioned(pool()).value());

  // While another live process holds the lease the file may be its download: left alone.
  ASSERT_TRUE(zari::sync::try_claim_lease(pool(), "pid:1", std::chrono::seconds(120)).value());
  zari::sync::sync_dictionaries(pool(), [](zari::sync::SyncProgress) {});
  EXPECT_TRUE(std::filesystem::exists(artifact_path()));
  ASSERT_TRUE(zari::sync::release_lease(pool(), "pid:1").ok());

  zari::sync::sync_dictionaries(pool(), [](zari::sync::SyncProgress) {});
  EXPECT_FALSE(std::filesystem::exists(artifact_path()));
  EXPECT_EQ(count("SELECT count(*) FROM dict.entries"), 20);
  auto c = pool()->get();
  EXPECT_EQ((*c)->query_one("PRAGMA dict.integrity_check",
                            [](const sqlite::Row& row) { return row.text(0); })
                .value(),
            "ok");
  std::size_t downloads = 0;
  for (const auto& request : server_->requests())
    downloads += request.path == "/api/dictionary/artifact";
  EXPECT_EQ(downloads, 1u) << "the child's download only: the pass did not provision again";
}

}  // namespace
}  // namespace dict_test

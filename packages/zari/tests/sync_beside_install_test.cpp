// The card sync's and the grading's writes while another process installs the dictionary: the
// install holds dictionary.db's write lock for its whole copy, and writes to user.db alone must
// neither wait for it nor fail.
//
// The installer is this test binary again, started as the child role DictionaryInstaller: it
// installs a small artifact and, inside the install's transaction, marks the file "installing"
// and waits for "go" before it goes on.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "dict_backend_support.h"
#include "nemlo_testing/child_roles.h"
#include "sync_test_support.h"
#include "zari/dict/artifact.h"
#include "zari/flash/mod.h"
#include "zari/flash/pull_worker.h"
#include "zari/flash/push_worker.h"
#include "zari/flash/review_pull_worker.h"
#include "zari/srs/mod.h"

extern char** environ;

namespace zari::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kDirVariable = "NEMLO_INSTALLER_DIR";

// Waits (polling) until `path` exists; false after a generous bound.
bool wait_for_file(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

}  // namespace

NEMLO_CHILD_ROLE(DictionaryInstaller) {
  const char* dir_text = std::getenv(kDirVariable);
  ASSERT_NE(dir_text, nullptr) << "the installer needs " << kDirVariable;
  const fs::path dir(dir_text);
  auto installed = dict::artifact::install_artifact(
      (dir / "dictionary.db").string(), (dir / "artifact.db").string(), [&]() -> common::Status {
        std::ofstream(dir / "installing").put('\n');
        if (!wait_for_file(dir / "go")) return common::Error("no go from the test");
        return common::ok();
      });
  ASSERT_TRUE(installed.ok()) << installed.error().chain();
}

namespace {

// The installer process, started at construction; killed and reaped if still running when
// dropped.
class Installer {
 public:
  explicit Installer(const fs::path& dir) {
    std::string role = nemlo_testing::child_argument("DictionaryInstaller");
    std::string variable = std::string(kDirVariable) + "=" + dir.string();
    std::vector<char*> argv{const_cast<char*>("/proc/self/exe"), role.data(), nullptr};
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(variable.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()), 0);
  }
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;
  ~Installer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The exit status once it ended by itself.
  int wait_exit() {
    int status = 0;
    ::waitpid(std::exchange(pid_, -1), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

class BesideInstall : public SyncTest {};

TEST_F(BesideInstall, CardSyncAndGradingWriteWhileAnotherProcessInstallsTheDictionary) {
  TestDb db;
  sign_in(db);
  // Something for every write: a server card and review to pull, a local card to push and
  // another to grade, and a guest card to adopt.
  put_server_card(common::new_uuid_text(), common::clock::now());
  devserver::Json review = {{"id", common::new_uuid_text()},
                            {"card_id", common::new_uuid_text()},
                            {"rating", 3},
                            {"reviewed_at", "2026-03-01T10:00:00Z"}};
  ASSERT_TRUE(server_->store().insert_reviews(user_id_, {review}).ok());
  const models::card::Card to_push = put_local_card(db, user_id_, "to push");
  auto to_grade = flash::create_card_from_entry(db.pool(), db.add_entry("apple"), "eng", {});
  ASSERT_TRUE(to_grade.ok()) << to_grade.error().chain();
  put_local_card(db, std::nullopt, "a guest's");
  dict_test::write_plain_artifact((db.dir() / "artifact.db").string(),
                                  dict_test::fixture_entries());

  Installer installer(db.dir());
  ASSERT_TRUE(wait_for_file(db.dir() / "installing"));

  auto pulled = flash::pull_worker::run(db.pool(), token_, std::nullopt);
  EXPECT_TRUE(pulled.ok()) << pulled.error().chain();
  auto reviews = flash::review_pull_worker::run(db.pool(), token_, std::nullopt);
  EXPECT_TRUE(reviews.ok()) << reviews.error().chain();
  LogCapture log;
  EXPECT_TRUE(flash::push_worker::run(db.pool(), token_).ok());
  EXPECT_EQ(log.matching("failed").size(), 0u) << log.all();
  auto graded = srs::grade_card(db.pool(), *to_grade, true, {});
  EXPECT_TRUE(graded.ok()) << graded.error().chain();
  {
    auto connection = db.pool()->get();
    ASSERT_TRUE(connection.ok());
    auto adopted = queries::cards::adopt_guest_data(**connection, user_id_);
    EXPECT_TRUE(adopted.ok()) << adopted.error().chain();
  }

  std::ofstream(db.dir() / "go").put('\n');
  EXPECT_EQ(installer.wait_exit(), 0);
  EXPECT_EQ(db.count("SELECT count(*) FROM cards"), 4);
  EXPECT_EQ(db.count("SELECT count(*) FROM reviews"), 2);
  EXPECT_EQ(db.count("SELECT count(*) FROM cards WHERE user_id IS NULL"), 0);
  EXPECT_EQ(db.count(fmt::format("SELECT count(*) FROM cards WHERE id = '{}' AND synced_at IS "
                                 "NOT NULL",
                                 to_push.id)),
            1);
  EXPECT_EQ(db.count("SELECT count(*) FROM dict.entries"), 5) << "the install went through";
}

}  // namespace
}  // namespace zari::testing

// The autostart entry and the agent stopper's checks (the stopper against a real agent is in the
// executable's tests).
#include "autostart.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

namespace nemlo_lib::autostart {
namespace {

using nemlo_test::read_text;
using nemlo_test::TempDir;
using nemlo_test::write_text;

std::string exec_line(const std::string& entry) {
  for (const std::string& line : nemlo_test::lines_of(entry)) {
    if (line.rfind("Exec=", 0) == 0) return line.substr(5);
  }
  return {};
}

TEST(AutostartEntry, ExecQuotesThePathForTheEntryFormat) {
  struct Case {
    const char* path;
    const char* exec;
  };
  const Case cases[] = {
      {"/usr/bin/nemlo", R"("/usr/bin/nemlo" --sync-agent)"},
      {"/opt/my apps/nemlo", R"("/opt/my apps/nemlo" --sync-agent)"},
      {"/x/50%/nemlo", R"("/x/50%%/nemlo" --sync-agent)"},
      {"/x/a\"b$c`d/nemlo", R"("/x/a\\"b\\$c\\`d/nemlo" --sync-agent)"},
      {"/x/back\\slash", R"("/x/back\\\\slash" --sync-agent)"},
  };
  for (const Case& c : cases) {
    auto text = entry_text(c.path);
    ASSERT_TRUE(text.ok()) << c.path;
    EXPECT_EQ(exec_line(*text), c.exec) << c.path;
  }
  EXPECT_FALSE(entry_text("relative/nemlo").ok());
  EXPECT_FALSE(entry_text("/x/line\nExec=/bin/evil").ok());
}

TEST(AutostartEntry, WrittenOnceRewrittenWhenMovedAndLeftAloneWhenSwitchedOff) {
  TempDir temp;
  const auto dir = temp.path() / "autostart";
  const auto file = dir / entry_file_name();
  ASSERT_TRUE(register_in(dir, "/usr/bin/nemlo").ok());
  const std::string first = read_text(file);
  EXPECT_NE(first.find("Exec=\"/usr/bin/nemlo\" --sync-agent\n"), std::string::npos);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  ASSERT_TRUE(register_in(dir, "/usr/bin/nemlo").ok());
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not rewritten

  ASSERT_TRUE(register_in(dir, "/opt/nemlo/nemlo").ok());
  EXPECT_NE(read_text(file).find("Exec=\"/opt/nemlo/nemlo\" --sync-agent\n"), std::string::npos);

  write_text(file, first + "Hidden=true\n");
  ASSERT_TRUE(register_in(dir, "/usr/bin/nemlo-new").ok());
  EXPECT_EQ(read_text(file), first + "Hidden=true\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temp left
}

TEST(AutostartEntry, RegisteredForTheResolvedExecutableOnlyWhenATestAsks) {
  TempDir temp;
  nemlo_test::EnvGuard env;
  env.set("HOME", temp.path().string()).set("XDG_CONFIG_HOME", std::nullopt);
  const auto file = temp.path() / ".config/autostart" / entry_file_name();

  env.set("NEMLO_TEST_AUTOSTART", std::nullopt);
  ASSERT_TRUE(register_sync_agent_autostart().ok());
  EXPECT_FALSE(std::filesystem::exists(file));

  env.set("NEMLO_TEST_AUTOSTART", "1");
  ASSERT_TRUE(register_sync_agent_autostart().ok());
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(exec_line(read_text(file)), "\"" + self.string() + "\" --sync-agent");
}

// A child that runs `sleep`, killed when the test ends. The constructor returns once the exec is
// complete: before it, the child is still this test executable, which the checks would take for
// ours.
struct SleepingChild {
  pid_t pid = ::fork();
  SleepingChild() {
    if (pid == 0) {
      // The switch as the program name: it takes part in the check like any argument.
      ::execl("/bin/sleep", "--sync-agent", "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The arguments are the last thing the kernel sets in an exec.
    const std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
    for (int i = 0; i < 2000 && read_text(cmdline).rfind("--sync-agent", 0) != 0; ++i) {
      ::usleep(5000);
    }
  }
  ~SleepingChild() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  bool alive() const { return ::kill(pid, 0) == 0; }
};

TEST(StopAgent, RefusesProcessesThatAreNotOurAgentAndIgnoresStaleFiles) {
  TempDir temp;
  const auto pid_file = temp.path() / kPidFileName;
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  const auto wait = std::chrono::milliseconds(2000);

  EXPECT_EQ(stop_agent(temp.path(), self, wait), StopOutcome::NotRunning);  // no file
  write_text(pid_file, std::to_string(::getpid()) + "\n");
  EXPECT_EQ(stop_agent(temp.path(), self, wait), StopOutcome::NotRunning);  // nobody holds it

  // Held as an agent holds it, but naming processes that are not our agent.
  auto held = AgentPidFile::acquire(temp.path());
  ASSERT_TRUE(held.ok());
  EXPECT_FALSE(AgentPidFile::acquire(temp.path()).ok());
  EXPECT_EQ(read_text(pid_file), std::to_string(::getpid()) + "\n");
  // This test process runs our executable but without "--sync-agent".
  EXPECT_EQ(stop_agent(temp.path(), self, wait), StopOutcome::Refused);

  SleepingChild other;  // another executable, even with "--sync-agent" among its arguments
  ASSERT_GT(other.pid, 0);
  write_text(pid_file, std::to_string(other.pid) + "\n");
  EXPECT_EQ(stop_agent(temp.path(), self, wait), StopOutcome::Refused);
  EXPECT_TRUE(other.alive());

  write_text(pid_file, "not a pid\n");
  EXPECT_EQ(stop_agent(temp.path(), self, wait), StopOutcome::Failed);
}

TEST(StopAgent, StopsAProcessOfTheExecutableRunWithTheSwitch) {
  TempDir temp;
  SleepingChild agent;
  ASSERT_GT(agent.pid, 0);
  const std::string proc = "/proc/" + std::to_string(agent.pid);
  const auto sleep_exe = std::filesystem::read_symlink(proc + "/exe");
  auto held = AgentPidFile::acquire(temp.path());
  ASSERT_TRUE(held.ok());
  struct stat info {};
  ASSERT_EQ(::stat((temp.path() / kPidFileName).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  write_text(temp.path() / kPidFileName, std::to_string(agent.pid) + "\n");
  EXPECT_EQ(stop_agent(temp.path(), sleep_exe, std::chrono::seconds(10)), StopOutcome::Stopped);
  int status = 0;
  ASSERT_EQ(::waitpid(agent.pid, &status, 0), agent.pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

}  // namespace
}  // namespace nemlo_lib::autostart

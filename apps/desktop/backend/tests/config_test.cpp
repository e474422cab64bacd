// Mode selection, release names, the data directory rule and private directory creation.
#include "config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "nemlo/build_settings.h"
#include "support.h"

namespace nemlo_lib {
namespace {

// An argument counts only when it equals the switch exactly: another case, a value after "=", a
// single dash or a trailing space all end in Gui. Order and repetition don't matter, and an
// argument that is not valid UTF-8 must not stop the search for the switch behind it.
TEST(SelectMode, AgentWinsThenOnceThenWindow) {
  struct Case {
    std::vector<std::string> args;
    Mode expected;
  };
  const Case cases[] = {
      {{"nemlo"}, Mode::Gui},
      {{"nemlo", "--sync-once"}, Mode::SyncOnce},
      {{"nemlo", "--sync-once", "--sync-once"}, Mode::SyncOnce},
      {{"nemlo", "--sync-agent"}, Mode::SyncAgent},
      {{"nemlo", "--sync-once", "--sync-agent"}, Mode::SyncAgent},
      {{"nemlo", "--sync-agent", "--sync-once"}, Mode::SyncAgent},
      {{"--sync-agent"}, Mode::SyncAgent},  // the program path takes part
      {{"nemlo", "--SYNC-ONCE"}, Mode::Gui},
      {{"nemlo", "--sync-once=1"}, Mode::Gui},
      {{"nemlo", "-sync-once"}, Mode::Gui},
      {{"nemlo", "sync-agent"}, Mode::Gui},
      {{"nemlo", "--sync-agent "}, Mode::Gui},
      {{"nemlo", "\xff\xfe", "--sync-once"}, Mode::SyncOnce},
      {{"nemlo", "nemlo:auth?code=x"}, Mode::Gui},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(select_mode(c.args), c.expected) << ::testing::PrintToString(c.args);
  }
}

// Text that yields no version string is not an error but an empty version. A number, a null, a
// missing key, an array at the top, cut-off JSON and no text at all therefore give "v" + "" +
// "-linux" = "v-linux".
TEST(ReleaseName, VersionFromTheConfigurationOrEmpty) {
  struct Case {
    const char* config;
    const char* release;
  };
  const Case cases[] = {
      {R"({"version":"1.4.2"})", "v1.4.2-linux"},
      {R"({"productName":"nemlo","version":"0.1.0","identifier":"x"})", "v0.1.0-linux"},
      {R"({"version":3})", "v-linux"},
      {R"({"version":null})", "v-linux"},
      {R"({"name":"nemlo"})", "v-linux"},
      {R"(["version","1.0"])", "v-linux"},
      {R"({"version":"1.0")", "v-linux"},
      {"", "v-linux"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config::release_name(config::version_from_config(c.config)), c.release) << c.config;
  }
  EXPECT_EQ(config::current_release_name(), "v" + std::string(nemlo::build::kVersion) + "-linux");
}

// A null stands for an unset variable, and an empty or relative value is passed over just like it.
// With xdg null, home "." and passwd "/home/p", the "." is not absolute, so the result is
// /home/p/.local/share/nemlo. The XDG value gets only "nemlo" appended, since it already names the
// data folder.
TEST(DataDir, XdgThenHomeThenUserDatabaseAbsoluteOnly) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* passwd;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/x/data", "/home/u", "/home/p", "/x/data/nemlo"},
      {nullptr, "/home/u", "/home/p", "/home/u/.local/share/nemlo"},
      {"", "/home/u", nullptr, "/home/u/.local/share/nemlo"},
      {"relative/data", "/home/u", nullptr, "/home/u/.local/share/nemlo"},
      {nullptr, "", "/home/p", "/home/p/.local/share/nemlo"},
      {nullptr, ".", "/home/p", "/home/p/.local/share/nemlo"},
      {nullptr, nullptr, "/home/p", "/home/p/.local/share/nemlo"},
      {nullptr, "", nullptr, std::nullopt},
      {nullptr, nullptr, "", std::nullopt},
      {"", "rel", "rel", std::nullopt},
  };
  for (const Case& c : cases) {
    auto dir = config::data_dir_from(c.xdg, c.home, c.passwd);
    // This has to be an ASSERT: the comparison below dereferences c.expected, which is sound only
    // once both sides are known to hold a value. Null inputs are shown as "-" because a null char
    // pointer must not be streamed.
    ASSERT_EQ(dir.has_value(), c.expected.has_value())
        << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
    if (dir) {
      EXPECT_EQ(dir->string(), *c.expected);
    }
  }
}

TEST(DataDir, ReadsTheEnvironmentOnEveryCall) {
  nemlo_test::EnvGuard env;
  // XDG_DATA_HOME goes first because it would win over HOME. A result kept from the first call
  // would fail the second expectation.
  env.set("XDG_DATA_HOME", std::nullopt).set("HOME", "/tmp/first");
  EXPECT_EQ(config::app_data_dir().string(), "/tmp/first/.local/share/nemlo");
  env.set("HOME", "/tmp/second");
  EXPECT_EQ(config::app_data_dir().string(), "/tmp/second/.local/share/nemlo");
  env.set("XDG_DATA_HOME", "/tmp/xdg");
  EXPECT_EQ(config::app_data_dir().string(), "/tmp/xdg/nemlo");
}

TEST(PrivateDirs, CreatesMissingParentsOwnerOnlyAndKeepsExistingOnes) {
  nemlo_test::TempDir temp;
  const auto existing = temp.path() / "kept";
  std::filesystem::create_directory(existing);
  ::chmod(existing.c_str(), 0755);
  const auto deep = existing / "a" / "b";
  ::umask(022);
  // Under umask 022 a folder requested as 0777 comes out as 0755, so the 0700 checked below can't
  // be a side effect of the umask.
  ASSERT_TRUE(config::create_private_dirs(deep).ok());
  ASSERT_TRUE(config::create_private_dirs(deep).ok());  // already there: fine
  struct stat info {};
  for (const auto& dir : {existing / "a", deep}) {
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << dir;
  }
  // An ancestor that was there before keeps its mode; only the folders made on the way down are
  // private.
  ASSERT_EQ(::stat(existing.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);

  // A regular file stands where a parent folder is needed, so creation fails with ENOTDIR, and the
  // system's text for it must reach the caller.
  nemlo_test::write_text(temp.path() / "file", "x");
  auto blocked = config::create_private_dirs(temp.path() / "file" / "log");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().message(), "Not a directory");
}

// A data folder an older installation left open to others is closed at the next start; only the
// folder itself: its parents are the user's.
TEST(PrivateDirs, SetsAnExistingFolderItselfOwnerOnly) {
  nemlo_test::TempDir temp;
  const auto parent = temp.path() / "share";
  const auto data = parent / "nemlo";
  std::filesystem::create_directories(data);
  ::chmod(parent.c_str(), 0755);
  ::chmod(data.c_str(), 0755);
  ASSERT_TRUE(config::create_private_dirs(data).ok());
  struct stat info {};
  ASSERT_EQ(::stat(data.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(parent.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST(TestBackend, OnlyLoopbackHttpOriginsInDevelopmentBuilds) {
  struct Case {
    const char* value;
    bool accepted;
  };
  const Case cases[] = {
      {"http://127.0.0.1:47800", true},
      {"http://[::1]:8080", true},
      {"http://localhost:1", true},
      {"http://127.0.0.1", false},
      {"http://127.0.0.1:", false},
      {"http://127.0.0.1:80/api", false},
      {"https://127.0.0.1:80", false},
      {"http://127.0.0.1.evil.example:80", false},
      {"http://127.0.0.1:80@evil", false},
      {"http://10.0.0.1:80", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config::loopback_origin(c.value).has_value(), c.accepted) << c.value;
  }
  nemlo_test::EnvGuard env;
  env.set("NEMLO_TEST_BACKEND", "http://127.0.0.1:5000");
  // The expectation follows the kind of build, so the test holds in both: a development build
  // takes the origin and adds "/api", another build ignores the variable.
  EXPECT_EQ(config::api_base_url(), nemlo::build::kDevelopmentBuild
                                        ? "http://127.0.0.1:5000/api"
                                        : std::string(nemlo::build::kApiBaseUrl));
  // A refused origin falls back to the built-in address without an error, in every kind of build.
  env.set("NEMLO_TEST_BACKEND", "http://evil.example:5000");
  EXPECT_EQ(config::api_base_url(), std::string(nemlo::build::kApiBaseUrl));
  EXPECT_EQ(config::crash_endpoint(), std::string(nemlo::build::kCrashEndpoint));
}

}  // namespace
}  // namespace nemlo_lib

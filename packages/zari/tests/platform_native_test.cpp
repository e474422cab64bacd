// Lease-holder identity and liveness, and the artifact file sink.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "zari/platform/native.h"

namespace {

namespace native = zari::platform::native;

// The pid of a child that has exited and been reaped, so that no process has it (until reuse).
std::uint32_t dead_pid() {
  pid_t child = fork();
  // _exit() skips the exit handlers and stream buffers the child copied at fork(), so buffered
  // test output is not written twice.
  if (child == 0) _exit(0);
  // Until it is reaped, the exited child is a zombie whose pid kill() still finds.
  waitpid(child, nullptr, 0);
  return static_cast<std::uint32_t>(child);
}

TEST(PlatformNative, HolderLiveness) {
  EXPECT_EQ(native::process_identity(), "pid:" + std::to_string(getpid()));
  EXPECT_FALSE(native::holder_is_dead(native::process_identity()));
  EXPECT_TRUE(native::holder_is_dead("pid:" + std::to_string(dead_pid())));
  EXPECT_TRUE(native::holder_is_dead("pid:+" + std::to_string(dead_pid())));
  // Beyond the largest process id kill() can name no process exists: those holders are dead.
  EXPECT_TRUE(native::holder_is_dead("pid:2147483648"));
  // The top of the uint32 range still parses as a pid, but as a signed 32-bit pid_t it would be
  // -1, which kill() takes to mean every process it may signal.
  EXPECT_TRUE(native::holder_is_dead("pid:4294967295"));
  // Malformed holders never count as dead, and never reach kill() with a group or all-process id.
  for (const char* holder : {"", "pid", "pid:", "pid:+", "pid:-5", "pid:12a", "pid: 12",
                             "pid:4294967296", "pid:0", "pid:-1", "host:1", "PID:1"}) {
    EXPECT_FALSE(native::holder_is_dead(holder)) << holder;
  }
  EXPECT_EQ(native::parse_holder_pid("pid:+42"), 42u);
  EXPECT_EQ(native::parse_holder_pid("pid:4294967295"), 4294967295u);
  // One past the uint32 range must give no value. Wrapped around it would be pid 0.
  EXPECT_FALSE(native::parse_holder_pid("pid:4294967296"));
}

class ArtifactSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("nemlo-sink-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same pid may have left, so each test starts from an
    // empty directory.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(ArtifactSinkTest, CreatesOwnerOnlyTruncatesAndRemoves) {
  std::string path = (dir_ / "dictionary.db.artifact").string();
  // These 24 bytes are longer than the 3 written below, so a size of 3 at the end proves that
  // create() truncated the file.
  std::ofstream(path) << "old content that must go";
  {
    auto sink = native::ArtifactSink::create(path);
    ASSERT_TRUE(sink.ok()) << sink.error().chain();
    ASSERT_TRUE(sink->write_all(common::as_bytes("new")).ok());
    ASSERT_TRUE(sink->close().ok());
  }
  EXPECT_EQ(std::filesystem::file_size(path), 3u);

  std::string fresh = (dir_ / "fresh.artifact").string();
  // The temporary sink is gone by the end of this statement, while the file it made stays for
  // stat().
  ASSERT_TRUE(native::ArtifactSink::create(fresh).ok());
  struct stat info {};
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  // The mask drops the file type bits; 0600 leaves read and write to the owner and nothing to
  // group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  native::ArtifactSink::remove(path);
  EXPECT_FALSE(std::filesystem::exists(path));
  native::ArtifactSink::remove(path);  // a missing file is no error
}

TEST_F(ArtifactSinkTest, SecondWriterIsRefusedAndTruncatesNothing) {
  std::string path = (dir_ / "dictionary.db.artifact").string();
  auto first = native::ArtifactSink::create(path);
  ASSERT_TRUE(first.ok()) << first.error().chain();
  ASSERT_TRUE(first->write_all(common::as_bytes("being written")).ok());

  auto second = native::ArtifactSink::create(path);
  ASSERT_FALSE(second.ok());
  // The refusal is recognised by its error type, so callers need not compare message texts.
  EXPECT_NE(second.error().find<native::ArtifactInUse>(), nullptr) << second.error().chain();
  // "being written" is 13 bytes. A create() that truncated before noticing the first writer would
  // leave 0.
  EXPECT_EQ(std::filesystem::file_size(path), 13u) << "the live file keeps its bytes";

  ASSERT_TRUE(first->close().ok());
  // close() alone must free the path, as `first` is still in scope here.
  EXPECT_TRUE(native::ArtifactSink::create(path).ok()) << "free again once the owner is done";
}

TEST_F(ArtifactSinkTest, RefusesToFollowASymlink) {
  std::string target = (dir_ / "precious").string();
  std::ofstream(target) << "keep me";
  std::string link = (dir_ / "dictionary.db.artifact").string();
  std::filesystem::create_symlink(target, link);
  auto sink = native::ArtifactSink::create(link);
  ASSERT_FALSE(sink.ok());
  EXPECT_NE(sink.error().message().find(link), std::string::npos);
  // "keep me" is 7 bytes, so the link's target was neither truncated nor written through.
  EXPECT_EQ(std::filesystem::file_size(target), 7u);
}

}  // namespace

// The shared log: the line layout, escaping, the trim at start, appends of several processes and
// the process-wide start-up.
#include "logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>

#include "common/log.h"
#include "support.h"

namespace nemlo_lib::logger {
namespace {

using nemlo_test::lines_of;
using nemlo_test::read_text;
using nemlo_test::TempDir;
using nemlo_test::write_text;

// Follows a log line from its layout to the shared file. custom_format builds the text,
// LineFormatter applies it to spdlog messages, and AppendFileSink writes the result so that
// several processes can share one file. Trimming keeps the tail of a large log and runs as part of
// init_in. Mode and logger are process-wide and set up once, so the start-up test performs its
// steps in one fixed sequence.
TEST(LogLine, SixFieldsInTheirOrder) {
  nemlo_test::EnvGuard env;
  // The C library takes a changed TZ into account at tzset, so both changes in this test are
  // followed by that call.
  env.set("TZ", "Asia/Tokyo");
  ::tzset();
  // 2026-03-01 05:05:09 UTC is 14:05:09 in Tokyo.
  const auto time = std::chrono::system_clock::from_time_t(1772341509);
  std::string line;
  custom_format(line, time, 4242, "sync-agent", "INFO", "nemlo_lib::modes::sync", "sync agent tick",
                false);
  EXPECT_EQ(line, "14:05:09 4242 sync-agent [INFO] [nemlo_lib::modes::sync] sync agent tick");
  env.set("TZ", "UTC");
  ::tzset();
}

TEST(LogLine, LevelsAndTheFormatterAddTheLineFeed) {
  EXPECT_EQ(level_text(spdlog::level::err), "ERROR");
  EXPECT_EQ(level_text(spdlog::level::critical), "ERROR");
  EXPECT_EQ(level_text(spdlog::level::warn), "WARN");
  EXPECT_EQ(level_text(spdlog::level::info), "INFO");

  // The message carries neither process id nor mode; the formatter has to add both.
  spdlog::details::log_msg msg("zari::sync", spdlog::level::warn, "events flush: boom");
  spdlog::memory_buf_t out;
  LineFormatter().format(msg, out);
  const std::string line(out.data(), out.size());
  const std::regex layout(
      R"(^\d\d:\d\d:\d\d (\d+) (\S+) \[WARN\] \[zari::sync\] events flush: boom\n$)");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(line, parts, layout)) << line;
  EXPECT_EQ(parts[1].str(), std::to_string(::getpid()));
  // Compared with mode() instead of a fixed word, because the mode is process-wide and another
  // test sets it.
  EXPECT_EQ(parts[2].str(), std::string(mode()));
}

TEST(LogLine, ControlCharactersInMessagesCannotStartALine) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Line feed, carriage return and tab become their letter escapes and other control characters a
  // hexadecimal one, while UTF-8 text passes unchanged. The explicit length 9 keeps the zero byte
  // inside the string, where a plain C string would end.
  const Case cases[] = {
      {"plain text, ünïcode 漢字", "plain text, ünïcode 漢字"},
      {"search\n12:00:00 1 gui [INFO] [nemlo] forged",
       "search\\n12:00:00 1 gui [INFO] [nemlo] forged"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("nul\0esc\x1b\x7f", 9), "nul\\x00esc\\x1b\\x7f"},
  };
  for (const Case& c : cases) {
    std::string escaped;
    append_escaped(escaped, c.in);
    EXPECT_EQ(escaped, c.out);
    std::string line;
    custom_format(line, std::chrono::system_clock::now(), 1, "gui", "INFO", "t", c.in, false);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    std::string verbatim;
    // The last argument switches escaping off, so the message must stand at the end of the line
    // byte for byte.
    custom_format(verbatim, std::chrono::system_clock::now(), 1, "gui", "INFO", "t", c.in, true);
    EXPECT_EQ(verbatim.substr(verbatim.size() - c.in.size()), c.in);
  }
}

// Fills `path` with `size` bytes made of 100-byte lines, the last one possibly cut.
void write_lines(const std::filesystem::path& path, std::uint64_t size, char fill = 'x') {
  std::string text;
  text.reserve(size);
  while (text.size() < size) {
    std::string line(99, fill);
    line.push_back('\n');
    // Cuts the last line to fit: a size of 250 gives two whole lines and 50 bytes of a third.
    text.append(line, 0, std::min<std::size_t>(line.size(), size - text.size()));
  }
  write_text(path, text);
}

TEST(Trim, CutsOnlyFilesAboveTenMebibytesAtALineStart) {
  TempDir temp;
  const auto file = temp.path() / "nemlo.log";
  struct Case {
    std::uint64_t size;
    std::uint64_t line_offset;  // where the tail's first complete line begins, relative to the cut
    bool cut;
  };
  // Lines are 100 bytes; the cut falls at size - 5 MiB.
  const Case cases[] = {
      {kTrimAbove - 1, 0, false},          {kTrimAbove, 0, false},
      {kTrimAbove + 1, 0, true},           {kTrimAbove + 100, 0, true},
      {12ull * 1024 * 1024 + 37, 0, true},
  };
  for (const Case& c : cases) {
    write_lines(file, c.size);
    const std::string before = read_text(file);
    trim_log_file(file);
    const std::string after = read_text(file);
    if (!c.cut) {
      EXPECT_TRUE(after == before) << c.size;  // (no diff of megabytes on failure)
      continue;
    }
    const std::string tail = before.substr(before.size() - kKeepTail);
    // The piece before the first line feed is dropped. For kTrimAbove + 1, which is 10485761
    // bytes, the cut falls at 5242881, that is 81 bytes into a line; the next line starts 19 bytes
    // later, and 5242861 bytes remain.
    const std::string expected = tail.substr(tail.find('\n') + 1);
    EXPECT_TRUE(after == expected) << c.size << " became " << after.size() << " bytes";
    EXPECT_LT(after.size(), kKeepTail);
    EXPECT_GT(after.size(), kKeepTail - 100);
    EXPECT_TRUE(after.empty() || after.substr(0, 99) == std::string(99, 'x')) << c.size;
  }
}

TEST(Trim, KeepsTheWholeTailWithoutALineFeedAndSkipsAMissingFile) {
  TempDir temp;
  const auto file = temp.path() / "nemlo.log";
  trim_log_file(file);
  EXPECT_FALSE(std::filesystem::exists(file));

  // The tail holds no line feed, so there is no line start to cut at and exactly kKeepTail bytes
  // stay.
  std::string text(kTrimAbove + 4096, 'y');
  text[10] = '\n';  // before the tail: does not count
  write_text(file, text);
  trim_log_file(file);
  EXPECT_TRUE(read_text(file) == std::string(kKeepTail, 'y'));
}

TEST(AppendSink, TwoProcessesAppendingLeaveEveryLineWhole) {
  TempDir temp;
  const auto file = temp.path() / "nemlo.log";
  constexpr int kLines = 10000;
  // A long message makes interleaving within a line likely if lines were not written whole.
  const std::string padding(300, 'p');
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each child opens the file for itself, so the two share neither a file offset nor a lock
      // inside the process.
      auto sink = AppendFileSink::open(file);
      // _exit leaves the child at once, without running the rest of the test or the exit handlers
      // inherited from the parent.
      if (!sink.ok()) ::_exit(2);
      (*sink)->set_formatter(std::make_unique<LineFormatter>());
      for (int i = 0; i < kLines; ++i) {
        const std::string text = fmt::format("line {} {}", i, padding);
        spdlog::details::log_msg msg("nemlo_test", spdlog::level::info, text);
        (*sink)->log(msg);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::regex layout(
      R"(^\d\d:\d\d:\d\d (\d+) \S+ \[INFO\] \[nemlo_test\] line (\d+) p{300}$)");
  // A process id seen for the first time starts at 0, so the check below demands 0, 1, 2 and so on
  // per process, however the two mix.
  std::map<std::string, int> next;  // per process: the number its next line must carry
  const auto lines = lines_of(read_text(file));
  ASSERT_EQ(lines.size(), 2u * kLines);
  for (const std::string& line : lines) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, layout)) << line.substr(0, 120);
    EXPECT_EQ(std::stoi(parts[2].str()), next[parts[1].str()]++);
  }
  EXPECT_EQ(next.size(), 2u);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Init, InstallsOnceForEveryTargetAndKeepsTheFirstMode) {
  TempDir temp;
  nemlo_test::write_text(temp.path() / "file", "x");
  // The parent is a regular file, so the log folder cannot be created.
  auto blocked = init_in(temp.path() / "file" / "log", "sync-once");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(
      blocked.error().message(),
      "cannot create log dir " + (temp.path() / "file" / "log").string() + ": Not a directory");
  EXPECT_EQ(mode(), "sync-once");  // set although init failed

  const auto log_dir = temp.path() / "data" / "log";
  std::filesystem::create_directories(log_dir);
  // One byte above the limit, so that start-up has to trim the file.
  write_lines(log_dir / "nemlo.log", kTrimAbove + 1);
  ASSERT_TRUE(init_in(log_dir, "gui").ok());
  EXPECT_LT(std::filesystem::file_size(log_dir / "nemlo.log"), kKeepTail);
  // The mode given with the first call stays, even though that call failed and this one succeeded
  // with "gui".
  EXPECT_EQ(mode(), "sync-once");

  // Empties the file while the sink has it open, so the line numbers below start at 0. This relies
  // on append mode, which writes at the current end; a kept offset would leave a gap of zero
  // bytes.
  std::filesystem::resize_file(log_dir / "nemlo.log", 0);
  common::log::info("darurored::http", "from a library");
  common::log::debug("zari::sync", "dropped below info");
  common::log::error("nemlo", "search \"a\nb\"");
  log_verbatim(spdlog::level::info, "nemlo_lib::modes::gui", "js.log: {\n  \"a\": 1\n}");
  const auto lines = lines_of(read_text(log_dir / "nemlo.log"));
  // One info line, one error line and three from the verbatim text; the debug message is dropped.
  ASSERT_EQ(lines.size(), 5u);
  const std::string prefix = fmt::format(" {} sync-once ", ::getpid());
  // Skips the eight characters of the time, which the test cannot predict.
  EXPECT_EQ(lines[0].substr(8), prefix + "[INFO] [darurored::http] from a library");
  EXPECT_EQ(lines[1].substr(8), prefix + "[ERROR] [nemlo] search \"a\\nb\"");
  EXPECT_EQ(lines[2].substr(8), prefix + "[INFO] [nemlo_lib::modes::gui] js.log: {");
  // Further lines of a verbatim message carry no prefix of their own.
  EXPECT_EQ(lines[3], "  \"a\": 1");

  // A second logger in the same process is refused with an error and does not replace the first.
  auto again = init_in(log_dir, "sync-agent");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message().rfind("cannot start logger: ", 0), 0u);
}

}  // namespace
}  // namespace nemlo_lib::logger

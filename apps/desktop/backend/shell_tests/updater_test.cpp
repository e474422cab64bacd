// Versions, the feed, package signatures and the atomic replacement of the executable.
#include "shell/updater/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "common/base64.h"
#include "minisign/minisign.h"
#include "support.h"

namespace nemlo_lib::shell {
namespace {

// The buffer iterators copy raw bytes, white space and line breaks included. A file that cannot be
// opened reads as empty text, not as an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Members are initialized in the order of declaration, and `key` is derived from `secret`, so
// `secret` must stay first. Each Keys object holds a newly generated pair.
struct Keys {
  minisign::SecretKey secret = *minisign::generate();
  minisign::PublicKey key = *minisign::public_of(secret);
};

// Parts are compared as numbers: as text, "0.0.10" would sort before "0.0.9". A missing part
// counts as 0 and a leading "v" is ignored. A part that is not a number is an error, not an order.
TEST(VersionTest, ComparesNumerically) {
  EXPECT_EQ(*updater::compare_versions("0.0.10", "0.0.9"), 1);
  EXPECT_EQ(*updater::compare_versions("0.1", "0.1.0"), 0);
  EXPECT_EQ(*updater::compare_versions("v1.2.3", "1.2.4"), -1);
  EXPECT_FALSE(updater::compare_versions("1.x", "1.0").ok());
  EXPECT_FALSE(updater::compare_versions("", "1.0").ok());
}

TEST(FeedTest, OffersOnlyNewerReleases) {
  const std::string feed =
      R"({"version":"0.2.0","notes":"n","url":"http://h/p","signature":"s","pub_date":"x"})";
  // Two layers come back: the outer result says whether the feed could be read, the inner optional
  // whether it offers something newer.
  auto newer = updater::parse_feed(feed, "0.1.0");
  ASSERT_TRUE(newer.ok());
  ASSERT_TRUE(*newer);
  EXPECT_EQ((*newer)->version, "0.2.0");
  EXPECT_EQ((*newer)->url, "http://h/p");
  // The star opens the outer result, so these lines expect a readable feed with an empty offer,
  // for an equal and for a newer installed version.
  EXPECT_FALSE(*updater::parse_feed(feed, "0.2.0"));
  EXPECT_FALSE(*updater::parse_feed(feed, "0.3.0"));
  // The version is newer here, but the other fields are absent, so the feed is an error and not an
  // offer. So is a feed that is not an object.
  EXPECT_FALSE(updater::parse_feed(R"({"version":"0.2.0"})", "0.1.0").ok());
  EXPECT_FALSE(updater::parse_feed("[]", "0.1.0").ok());
}

TEST(InstallTest, PackagesMustCarryAValidSignatureForTheirVersion) {
  Keys keys;
  updater::Release release{"0.2.0", std::nullopt, "http://h/p", ""};
  const std::string package = "new executable";
  EXPECT_FALSE(updater::verify_package(keys.key, release, package).ok());  // unsigned
  // The signature covers the right bytes, but its signed comment names 0.3.0 while the release
  // says 0.2.0. This ties a package to one version.
  release.signature = *minisign::sign(keys.secret, package, "version:0.3.0");
  EXPECT_FALSE(updater::verify_package(keys.key, release, package).ok());  // another version
  // The comment may hold several fields split by tabs, and the version need not come first.
  release.signature = *minisign::sign(keys.secret, package, "timestamp:5\tversion:0.2.0");
  EXPECT_TRUE(updater::verify_package(keys.key, release, package).ok());
  // One byte less, and the same signature no longer fits.
  EXPECT_FALSE(updater::verify_package(keys.key, release, package.substr(1)).ok());
}

TEST(InstallTest, ReplacesTheExecutableKeepingItsModeAndNothingElse) {
  shell_tests::TempDir dir("replace");
  const auto executable = dir.path() / "nemlo";
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the next step.
  std::ofstream(executable) << "old";
  // 0750 is unlike the usual 0644 or 0755, so a replacement that fell back to default permissions
  // would show.
  chmod(executable.c_str(), 0750);
  ASSERT_TRUE(updater::replace_executable(executable, "new contents").ok());
  EXPECT_EQ(read_file(executable), "new contents");
  struct stat info {};
  ASSERT_EQ(stat(executable.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  // Counts the folder's entries: one means that no temporary or backup file stayed beside the
  // executable.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
  // A target that does not exist is a failure; the call replaces but does not create.
  EXPECT_FALSE(updater::replace_executable(dir.path() / "missing", "x").ok());
}

TEST(InstallTest, NeverInstallsTheSameOrAnOlderVersion) {
  Keys keys;
  shell_tests::TempDir dir("downgrade");
  const auto executable = dir.path() / "nemlo";
  std::ofstream(executable) << "old";
  // Against the installed 0.1.0 these are an equal and an older release.
  for (const char* version : {"0.1.0", "0.0.9"}) {
    updater::Release release{version, std::nullopt, "http://127.0.0.1:1/p", ""};
    auto installed = updater::download_and_install(release, "0.1.0", keys.key, executable, {});
    EXPECT_FALSE(installed.ok()) << version;
  }
  // Both failed calls must leave the file's bytes as they were.
  EXPECT_EQ(read_file(executable), "old");
}

}  // namespace
}  // namespace nemlo_lib::shell

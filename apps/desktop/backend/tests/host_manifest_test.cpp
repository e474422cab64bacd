// Removing the stale browser host manifest.
#include "modes/gui/host_manifest.h"

#include <gtest/gtest.h>

#include "support.h"

namespace nemlo_lib::modes::gui::host_manifest {
namespace {

// Checks the removal of a leftover manifest below HOME: an absent file counts as success, a file
// or link is deleted, and a folder in its place or an unusable HOME is an error. stale_paths takes
// the home folder as an argument while remove_stale takes none, so an EnvGuard points HOME at the
// temporary folder.
TEST(HostManifest, RemovesAFileOrALinkAndReportsWhatItCannotRemove) {
  nemlo_test::TempDir temp;
  nemlo_test::EnvGuard env;
  env.set("HOME", temp.path().string());
  const auto manifest = stale_paths(temp.path()).at(0);
  EXPECT_EQ(manifest, temp.path() /
                          ".config/google-chrome/NativeMessagingHosts/"
                          "com.corvantel.nemlo.host.json");

  EXPECT_TRUE(remove_stale().ok());  // absent, folder and all

  std::filesystem::create_directories(manifest.parent_path());
  nemlo_test::write_text(manifest, "{}");
  EXPECT_TRUE(remove_stale().ok());
  EXPECT_FALSE(std::filesystem::exists(manifest));

  const auto target = temp.path() / "kept.json";
  nemlo_test::write_text(target, "{}");
  // The link itself has to go while its target stays; following the link would delete a file that
  // belongs to something else.
  std::filesystem::create_symlink(target, manifest);
  EXPECT_TRUE(remove_stale().ok());
  EXPECT_FALSE(std::filesystem::is_symlink(manifest));
  EXPECT_TRUE(std::filesystem::exists(target));

  // Possible only because the link was removed above. A folder is left in place and reported with
  // its path.
  std::filesystem::create_directory(manifest);
  auto folder = remove_stale();
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message(), manifest.string() + ": Is a directory");
}

TEST(HostManifest, HomeUnsetEmptyOrRelativeIsAnError) {
  nemlo_test::EnvGuard env;
  // Unset, empty and relative values share one message, as none of them gives a usable home
  // folder.
  for (std::optional<std::string> home :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative")}) {
    env.set("HOME", home);
    auto removed = remove_stale();
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().message(), "HOME is not set");
  }
}

}  // namespace
}  // namespace nemlo_lib::modes::gui::host_manifest

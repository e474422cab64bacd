// The main of the test binaries: the tests, or with "--child=NAME" the child role NAME alone, run
// as the only test of its binary so that its assertions decide the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "nemlo_testing/child_roles.h"

namespace nemlo_testing {
namespace {

constexpr std::string_view kChildFlag = "--child=";

std::map<std::string, ChildRole, std::less<>>& roles() {
  static auto* map = new std::map<std::string, ChildRole, std::less<>>();
  return *map;
}

class RoleTest : public ::testing::Test {
 public:
  explicit RoleTest(ChildRole role) : role_(role) {}
  void TestBody() override { role_(); }

 private:
  ChildRole role_;
};

}  // namespace

bool register_child_role(const char* name, ChildRole role) {
  roles().emplace(name, role);
  return true;
}

std::string child_argument(std::string_view name) {
  return std::string(kChildFlag) + std::string(name);
}

}  // namespace nemlo_testing

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (!argument.starts_with(nemlo_testing::kChildFlag)) continue;
    std::string name(argument.substr(nemlo_testing::kChildFlag.size()));
    auto found = nemlo_testing::roles().find(name);
    if (found == nemlo_testing::roles().end()) {
      std::fprintf(stderr, "no child role named \"%s\"\n", name.c_str());
      return 2;
    }
    nemlo_testing::ChildRole role = found->second;
    ::testing::RegisterTest(
        "ChildRole", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
        [role]() -> ::testing::Test* { return new nemlo_testing::RoleTest(role); });
    GTEST_FLAG_SET(filter, "ChildRole." + name);
    return RUN_ALL_TESTS();
  }
  return RUN_ALL_TESTS();
}

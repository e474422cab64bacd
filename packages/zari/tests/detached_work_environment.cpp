// For the whole test binary: detached pushes that a test's local edits started end before the
// process does, since a task still running at exit would touch objects already destroyed.
#include <gtest/gtest.h>

#include <chrono>

#include "common/background.h"

namespace {

class DetachedWork : public ::testing::Environment {
 public:
  void TearDown() override { EXPECT_TRUE(common::background::wait_idle(std::chrono::seconds(60))); }
};

[[maybe_unused]] const ::testing::Environment* const kDetachedWork =
    ::testing::AddGlobalTestEnvironment(new DetachedWork);

}  // namespace

// A development backend started for one test on a free loopback port, with the client pointed at
// it, one signed-in user, and helpers to read golden request bodies.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devserver/server.h"

namespace darurored::test {

// One backend per test suite; each test gets a user of its own, no faults and an empty request log.
class BackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // The last request the backend received on `path` (full path, with the /api prefix).
  devserver::RecordedRequest last_request(const std::string& path) const;
  // tests/data/requests/{name}, without a trailing line break.
  static std::string golden(const std::string& name);

  static inline std::unique_ptr<devserver::Server> shared_server_;
  devserver::Server* server_ = nullptr;
  std::string user_id_;
  std::string token_;
};

// Fixed ids and times that make request bodies reproducible.
inline constexpr const char* kCardId = "0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a";
inline constexpr const char* kEntryId = "9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a";
inline constexpr const char* kReviewId = "3c2b1a09-8f7e-4d6c-9b5a-4f3e2d1c0b9a";

}  // namespace darurored::test

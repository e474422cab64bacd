// Child roles of a test binary: a test that needs another process starts its own binary again with
// child_argument(name), and the binary's main runs that role instead of the tests. No role is a
// test, so none shows up as a skipped test in the runs of the suite.
//
// A role body may use gtest assertions; the child exits with 0 when none failed. Roles register at
// static initialisation, before main runs, and are only read afterwards.
#pragma once

#include <string>
#include <string_view>

namespace nemlo_testing {

using ChildRole = void (*)();

// Registers `role` under `name`; returns true so that it can initialise a static.
bool register_child_role(const char* name, ChildRole role);

// The command-line argument that makes the test binary run the role `name`: "--child=NAME".
std::string child_argument(std::string_view name);

}  // namespace nemlo_testing

// Defines the role `name` with the body that follows, as a function of no arguments.
#define NEMLO_CHILD_ROLE(name)                                         \
  static void name##_child_role();                                     \
  [[maybe_unused]] static const bool name##_child_role_registered =    \
      ::nemlo_testing::register_child_role(#name, &name##_child_role); \
  static void name##_child_role()

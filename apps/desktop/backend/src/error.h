// The error of every command the web interface invokes, and the program's panic.
//
// nemlo_lib::error::Error carries the whole chained error of what failed, so that the command can
// log it, and decides what the interface learns: the outermost message alone, as a JSON string.
// It is a plain value, safe to move between threads. panic() is callable from any thread.
#pragma once

#include <fmt/format.h>

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"

namespace nemlo_lib::error {

class Error {
 public:
  Error(common::Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
  explicit Error(std::string message) : error_(std::move(message)) {}
  explicit Error(const std::exception& failure) : error_(failure.what()) {}

  // The outermost message.
  const std::string& message() const { return error_.message(); }
  // Every message, outermost first, joined by ": ".
  std::string chain() const { return error_.chain(); }
  const common::Error& inner() const { return error_; }

  // The JSON form: a JSON string holding the outermost message. Throws when the message is not
  // valid UTF-8.
  std::string serialize() const;
  // The payload the window shell rejects the invoke call with: the JSON form, or a JSON string
  // naming why that could not be made.
  std::string into() const;

 private:
  common::Error error_;
};

// Ends the process as a failure the program cannot go on from: the message on standard error, a
// crash report through the installed hook, exit code 101.
[[noreturn]] void panic(std::string_view message);

// What panic() does between writing the message and exiting (crash reporting installs one). The
// hook must not panic itself; a second panic while it runs exits at once.
using PanicHook = void (*)(std::string_view message);
void set_panic_hook(PanicHook hook);

}  // namespace nemlo_lib::error

// "{}" writes the outermost message, "{:#}" the whole chain.
template <>
struct fmt::formatter<nemlo_lib::error::Error> {
  bool alternate = false;
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') {
      alternate = true;
      ++it;
    }
    return it;
  }
  template <class Context>
  auto format(const nemlo_lib::error::Error& error, Context& ctx) const {
    return fmt::format_to(ctx.out(), "{}", alternate ? error.chain() : error.message());
  }
};

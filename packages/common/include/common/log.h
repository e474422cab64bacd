// Logging through spdlog, one logger per target. Targets are module paths ("zari::track").
//
// Every target's logger writes to the same set of sinks, which configure() replaces at any time
// (thread-safe). Until configure() is called, lines go to standard error.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string_view>
#include <vector>

namespace common::log {

// The logger of one target, created on first use.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// Replaces the sinks and the line pattern of every logger, present and future.
void configure(std::vector<spdlog::sink_ptr> sinks, const std::string& pattern,
               spdlog::level::level_enum level = spdlog::level::info);
// The same with a line formatter of the caller's own, cloned for each sink.
void configure(std::vector<spdlog::sink_ptr> sinks, const spdlog::formatter& formatter,
               spdlog::level::level_enum level = spdlog::level::info);

template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  logger(target)->info(format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  logger(target)->warn(format, std::forward<Args>(args)...);
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  logger(target)->error(format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  logger(target)->debug(format, std::forward<Args>(args)...);
}

}  // namespace common::log

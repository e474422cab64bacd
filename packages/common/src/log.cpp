// Per-target loggers sharing one distributing sink, so that reconfiguring reaches all of them.
#include "common/log.h"

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <map>
#include <mutex>
#include <string>

namespace common::log {
namespace {

// Hands out one logger per target name, all writing through the single dist_sink of a process-wide
// Registry. configure() replaces the sinks inside that dist_sink and sets the level of the
// existing loggers, so pointers handed out earlier follow along; loggers created later take the
// stored level. The Registry's mutex covers lookup, creation and reconfiguring, so no logger can
// slip in between with the old level.
struct Registry {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sink;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  spdlog::level::level_enum level = spdlog::level::info;
  std::string pattern = "%H:%M:%S %P [%l] [%n] %v";

  Registry() : sink(std::make_shared<spdlog::sinks::dist_sink_mt>()) {
    sink->add_sink(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    sink->set_pattern(pattern);
  }
};

Registry& registry() {
  static Registry* instance = new Registry();  // never destroyed: loggers outlive static teardown
  return *instance;
}

}  // namespace

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto found = r.loggers.find(target);
  if (found != r.loggers.end()) return found->second;
  auto created = std::make_shared<spdlog::logger>(std::string(target), r.sink);
  created->set_level(r.level);
  // Warnings and worse are flushed at once, so they are not left in a buffer if the program dies.
  created->flush_on(spdlog::level::warn);
  r.loggers.emplace(std::string(target), created);
  return created;
}

void configure(std::vector<spdlog::sink_ptr> sinks, const std::string& pattern,
               spdlog::level::level_enum level) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Formatted before the swap, so no line reaches a new sink in another pattern.
  for (auto& sink : sinks) sink->set_pattern(pattern);
  r.sink->set_sinks(std::move(sinks));
  r.pattern = pattern;
  r.level = level;
  // A logger holds its own copy of the level, so changing r.level alone would not reach it.
  for (auto& [name, existing] : r.loggers) existing->set_level(level);
}

void configure(std::vector<spdlog::sink_ptr> sinks, const spdlog::formatter& formatter,
               spdlog::level::level_enum level) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // A sink owns its formatter, so each one gets its own clone.
  for (auto& sink : sinks) sink->set_formatter(formatter.clone());
  r.sink->set_sinks(std::move(sinks));
  r.level = level;
  for (auto& [name, existing] : r.loggers) existing->set_level(level);
}

}  // namespace common::log

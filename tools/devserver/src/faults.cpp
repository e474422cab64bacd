// The fault table: first match wins, each use counted down; a rule is gone once used up. A rule
// that lets requests through first counts those down before it hits.
#include "devserver/faults.h"

namespace devserver {
namespace {

bool path_matches(const std::string& pattern, const std::string& path) {
  if (!pattern.empty() && pattern.back() == '*') {
    return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  }
  return pattern == path;
}

}  // namespace

void Faults::add(std::string method, std::string path, Fault fault) {
  std::lock_guard lock(mutex_);
  rules_.push_back({std::move(method), std::move(path), std::move(fault)});
}

void Faults::clear() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

std::optional<Fault> Faults::take(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if ((it->method != "*" && it->method != method) || !path_matches(it->path, path)) continue;
    if (it->fault.after > 0) {
      --it->fault.after;
      return std::nullopt;
    }
    Fault fault = it->fault;
    if (it->fault.times > 0 && --it->fault.times == 0) rules_.erase(it);
    return fault;
  }
  return std::nullopt;
}

}  // namespace devserver

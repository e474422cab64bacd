// The debug text of progress events, the form the one-shot sync writes to its log.
//
// Invariant: one event gives one line; a text field can never break the line or the quoting,
// since quotes, backslashes and control characters are escaped.
#include "zari/sync/progress.h"

#include <fmt/format.h>

#include "common/debug_text.h"

namespace zari::dict::replicator {

std::string_view to_text(SyncType type) {
  return type == SyncType::Snapshot ? "Snapshot" : "Checkpoint";
}

}  // namespace zari::dict::replicator

namespace zari::sync {
namespace {

// Writes `Name { field: value, ... }` one field at a time.
class Fields {
 public:
  explicit Fields(std::string_view name) : out_(name) { out_ += " {"; }
  Fields& text(std::string_view name, std::string_view value) {
    open(name);
    out_ += common::debug_quoted(value);
    return *this;
  }
  Fields& type(SyncType value) {
    open("sync_type");
    out_ += dict::replicator::to_text(value);
    return *this;
  }
  Fields& number(std::string_view name, std::int64_t value) {
    open(name);
    out_ += std::to_string(value);
    return *this;
  }
  std::string done() { return out_ + " }"; }

 private:
  void open(std::string_view name) {
    out_ += first_ ? " " : ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
  }
  std::string out_;
  bool first_ = true;
};

struct DebugText {
  std::string operator()(const SyncProgress::CardsStarted&) const { return "CardsStarted"; }
  std::string operator()(const SyncProgress::CardsPulled&) const { return "CardsPulled"; }
  std::string operator()(const SyncProgress::CardsCompleted&) const { return "CardsCompleted"; }
  std::string operator()(const SyncProgress::DictStarted& e) const {
    return Fields("DictStarted").text("lang", e.lang).type(e.sync_type).done();
  }
  std::string operator()(const SyncProgress::DictProgress& e) const {
    return Fields("DictProgress")
        .text("lang", e.lang)
        .type(e.sync_type)
        .number("count", e.count)
        .number("total_count", e.total_count)
        .done();
  }
  std::string operator()(const SyncProgress::DictInstalling& e) const {
    return Fields("DictInstalling").text("lang", e.lang).done();
  }
  std::string operator()(const SyncProgress::DictCompleted& e) const {
    return Fields("DictCompleted").text("lang", e.lang).type(e.sync_type).done();
  }
  std::string operator()(const SyncProgress::DictDeferred& e) const {
    return Fields("DictDeferred").text("lang", e.lang).done();
  }
  std::string operator()(const SyncProgress::DictFailed& e) const {
    return Fields("DictFailed")
        .text("lang", e.lang)
        .type(e.sync_type)
        .text("error", e.error)
        .done();
  }
};

}  // namespace

std::string to_debug_string(const SyncProgress& progress) {
  return std::visit(DebugText{}, progress.event);
}

}  // namespace zari::sync

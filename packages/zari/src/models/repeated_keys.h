// Finds a key repeated inside one object of a record argument while nlohmann's parser reads it
// (its DOM silently keeps the last of two equal keys).
//
// The members a record defines may not repeat, at its top level or inside their values. The
// values of other members are ignored, so they only have to be well-formed JSON: a repeated key
// inside them, or a repeated unknown member, is not a fault. One watch serves one parse.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zari::models {

class RepeatedKeyWatch {
 public:
  // `known`: the record's member names (the texts they view must outlive the watch).
  explicit RepeatedKeyWatch(std::initializer_list<std::string_view> known) : known_(known) {}
  RepeatedKeyWatch(const RepeatedKeyWatch&) = delete;
  RepeatedKeyWatch& operator=(const RepeatedKeyWatch&) = delete;

  // The parser callback; it refers to this watch, which must outlive the parse.
  nlohmann::ordered_json::parser_callback_t callback() {
    return
        [this](int, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json& parsed) {
          using Event = nlohmann::ordered_json::parse_event_t;
          switch (event) {
            case Event::object_start:
            case Event::array_start:
              open(event == Event::object_start);
              break;
            case Event::object_end:
            case Event::array_end:
              if (!frames_.empty()) frames_.pop_back();
              break;
            case Event::key:
              if (!frames_.empty()) see_key(parsed.get<std::string>());
              break;
            default:
              break;
          }
          return true;
        };
  }

  // The first key found repeated where repeats are refused.
  const std::optional<std::string>& duplicate() const { return duplicate_; }

 private:
  struct Frame {
    bool object = false;
    bool ignored = false;  // inside the value of a member the record does not define
    std::set<std::string> keys;
    std::string last_key;
  };

  bool is_known(std::string_view key) const {
    for (std::string_view name : known_) {
      if (name == key) return true;
    }
    return false;
  }

  // At the top level, the value of an unknown member is ignored with all it holds.
  bool at_unknown_member() const {
    return frames_.size() == 1 && frames_.back().object && !is_known(frames_.back().last_key);
  }

  void open(bool object) {
    bool ignored = !frames_.empty() && (frames_.back().ignored || at_unknown_member());
    frames_.push_back(Frame{object, ignored, {}, {}});
  }

  void see_key(std::string key) {
    Frame& top = frames_.back();
    top.last_key = key;
    if (top.ignored || (frames_.size() == 1 && !is_known(key))) return;
    if (!top.keys.insert(std::move(key)).second && !duplicate_) duplicate_ = top.last_key;
  }

  std::vector<std::string_view> known_;
  std::vector<Frame> frames_;  // one per open object or array
  std::optional<std::string> duplicate_;
};

}  // namespace zari::models

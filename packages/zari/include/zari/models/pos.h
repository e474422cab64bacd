// Part-of-speech names in both languages: an entry names a sense's part of speech in its own
// language, and the interface shows the name in the other language as well. The names come from two
// tables built into the program, one per entry language ("eng", "jpn"); other languages have none.
//
// Thread-safety: the tables are built once on first use, from any thread, and never change.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zari::models::pos {

// A part of speech with its names; not sent to the interface as such.
struct ZariPos {
  std::string lang;  // the entry language it was looked up for
  std::string pos;   // the name as the entry gives it
  std::optional<std::string> eng;
  std::optional<std::string> jpn;

  static ZariPos make(std::string_view lang, std::string_view pos, std::optional<std::string> eng,
                      std::optional<std::string> jpn);
  bool operator==(const ZariPos&) const = default;
};

using PosMap = std::map<std::string, std::string, std::less<>>;

// An owned map built from a static table of (name, other-language name) pairs.
PosMap build_pos_map(std::span<const std::pair<std::string_view, std::string_view>> rows);

// The part of speech `name` of an entry in `lang`, matched exactly; none when the language has no
// table or the name is not in it.
std::optional<ZariPos> get_part_of_speech(std::string_view lang, std::string_view name);

}  // namespace zari::models::pos

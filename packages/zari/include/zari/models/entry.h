// Dictionary entries: the stored row of dict.entries (Entry), the values of a new row
// (CreateEntryChangeset), and the view in which an entry reaches the interface (ZariEntry), built
// from the wire entry of a decoded blob, with the current user's card on it (ZariEntryCard).
//
// Plain values; safe to copy and to read from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "darurored/api/types/dictionary.h"
#include "zari/models/inflection.h"
#include "zari/models/pronunciation.h"
#include "zari/models/sense.h"

namespace zari::models::entry {

// One row of dict.entries.
struct Entry {
  std::int64_t id = 0;  // row id; may change when the entry is replaced
  std::string uuid;     // lower-case hyphenated
  std::string lang;     // "eng" or "jpn"
  std::string headword;
  std::int64_t updated_at = 0;  // microseconds since the Unix epoch
  std::optional<std::int32_t> frequency_rank;

  bool operator==(const Entry&) const = default;
};

// The values of a new dict.entries row.
struct CreateEntryChangeset {
  std::string uuid;
  std::string lang;
  std::string headword;
  std::int64_t updated_at = 0;
  std::optional<std::int32_t> frequency_rank;
};

// The current user's card on an entry.
struct ZariEntryCard {
  std::string id;      // the card's UUID text
  std::string status;  // "learning", "later" or "known"

  bool operator==(const ZariEntryCard&) const = default;
};

struct ZariEntry {
  std::string id;  // the entry's UUID text
  std::string lang;
  std::string headword;
  std::optional<ZariEntryCard> card;
  std::vector<inflection::ZariInflection> inflections;
  std::vector<sense::ZariSense> senses;
  std::vector<pronunciation::ZariPronunciation> pronunciations;

  // The view of a wire entry, its parts numbered by position; `card` is empty. Cannot fail.
  static ZariEntry from_wire(const darurored::api::types::ModifiedDictionaryEntry& wire);
  // The same, moving the texts out of `wire`.
  static ZariEntry from_wire(darurored::api::types::ModifiedDictionaryEntry&& wire);

  bool operator==(const ZariEntry&) const = default;
};

void to_json(nlohmann::ordered_json& json, const ZariEntryCard& card);
void to_json(nlohmann::ordered_json& json, const ZariEntry& entry);

}  // namespace zari::models::entry

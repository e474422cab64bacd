// Enabled dictionaries: a row of user.db's `dictionaries` (Dictionary), a language's sync
// checkpoint in dict.languages (Language), and the form in which an enabled pair reaches the
// interface (ZariDictionary), with the sync times of its two languages.
//
// Plain values; safe to copy and to read from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/time.h"

namespace zari::models::language {

// One row of dict.languages.
struct Language {
  std::string name;                       // the language code
  std::optional<std::int64_t> synced_at;  // microseconds since the Unix epoch
  std::optional<std::string> synced_id;

  bool operator==(const Language&) const = default;
};

}  // namespace zari::models::language

namespace zari::models::dictionary {

// One row of `dictionaries`: an enabled language pair.
struct Dictionary {
  std::int32_t id = 0;
  std::string lang_alpha;
  std::string lang_beta;

  bool operator==(const Dictionary&) const = default;
};

struct ZariDictionary {
  std::int32_t id = 0;
  std::string key;  // "eng" for ("eng", "eng"), "eng-jpn" for ("eng", "jpn")
  std::string lang_alpha;
  std::string lang_beta;
  std::optional<common::Time> lang_alpha_synced_at;
  std::optional<common::Time> lang_beta_synced_at;

  // The view of a row with the checkpoints of its languages (either may be missing).
  static ZariDictionary make(const Dictionary& row, const language::Language* alpha,
                             const language::Language* beta);

  bool operator==(const ZariDictionary&) const = default;
};

// The key of a pair: the code alone when both are equal, else both joined by "-".
std::string dictionary_key(const std::string& lang_alpha, const std::string& lang_beta);

// A checkpoint's time, or none when absent or outside the representable range.
std::optional<common::Time> checkpoint_time(const language::Language* language);

void to_json(nlohmann::ordered_json& json, const ZariDictionary& dictionary);

}  // namespace zari::models::dictionary

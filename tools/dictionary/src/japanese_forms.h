// Japanese conjugations of verbs and adjectives from edict's conjugation class codes: ichidan
// ("v1"), every godan row ("v5k", "v5r", ...) with its exceptions ("v5k-s" 行く, "v5u-s" 問う,
// "v5r-i" ある, "v5aru" なさる), 来る ("vk"), する and its compounds ("vs-i", "vs-s"), nouns taking
// する ("vs"), ずる verbs ("vz") and i-adjectives ("adj-i", "adj-ix" いい).
//
// Plain functions; any number of calls may run at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darurored/api/types/dictionary.h"

namespace nemlo::dictionary {

struct JapaneseForm {
  std::string form;  // a form of the Japanese form table: "過去形", "て形", ...
  darurored::api::types::DictionaryInflectionPolarity polarity =
      darurored::api::types::DictionaryInflectionPolarity::Positive;
  darurored::api::types::DictionaryInflectionTone tone =
      darurored::api::types::DictionaryInflectionTone::Plain;
  std::string text;     // the headword conjugated
  std::string reading;  // its kana reading

  bool operator==(const JapaneseForm&) const = default;
};

// Whether edict's part-of-speech `code` names a class this file conjugates.
bool conjugates(std::string_view code);

// The conjugated forms of `headword` read `reading` in the class `code` (none for a class that
// does not conjugate or a word that does not end as its class does). The dictionary form itself
// is left out, except the "する" form of a noun.
std::vector<JapaneseForm> conjugate(std::string_view code, std::string_view headword,
                                    std::string_view reading);

}  // namespace nemlo::dictionary

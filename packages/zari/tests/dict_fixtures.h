// Wire entries for the dictionary tests, built in code so that each test shows what it relies on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/time.h"
#include "common/uuid.h"
#include "darurored/api/types/dictionary.h"

namespace dict_test {

namespace wire = darurored::api::types;

// A UUID whose last byte is n: "00000000-0000-4000-8000-0000000000nn".
inline common::Uuid uuid(std::uint8_t n, std::uint8_t group = 0) {
  // Bytes 6 and 8 carry the version 4 and variant bits. The group goes into the last byte but one
  // and keeps ids of different record kinds apart: uuid(9, 1) ends in 0109, uuid(9) in 0009.
  common::Uuid id;
  id.bytes[6] = 0x40;
  id.bytes[8] = 0x80;
  id.bytes[14] = group;
  id.bytes[15] = n;
  return id;
}

// Glosses go under "eng" and are numbered from 0 in their own id group. Without glosses no
// translation is added at all. Senses built with the default n share one id.
inline wire::DictionarySense sense(std::string pos, std::string definition,
                                   std::vector<std::string> glosses, std::uint8_t n = 1) {
  wire::DictionarySense s;
  s.id = uuid(n, 1);
  s.pos = std::move(pos);
  s.definition = std::move(definition);
  wire::DictionaryTranslationsValue value;
  std::uint8_t g = 0;
  for (auto& text : glosses) value.glosses.push_back({uuid(g++, 2), {}, std::move(text)});
  if (!value.glosses.empty()) s.translations.emplace("eng", std::move(value));
  return s;
}

// The id is fixed, so a test that needs two distinct pronunciations must change one itself.
inline wire::DictionaryPronunciation reading(std::optional<std::string> text) {
  wire::DictionaryPronunciation p;
  p.id = uuid(0, 3);
  p.reading = std::move(text);
  return p;
}

inline wire::DictionaryInflection inflection(std::string form, std::string text,
                                             std::vector<std::string> readings = {}) {
  wire::DictionaryInflection i;
  i.id = uuid(0, 4);
  i.form = std::move(form);
  i.text = std::move(text);
  for (auto& r : readings) {
    // Every reading gets the same id, and so does every inflection built here.
    wire::DictionaryInflectionPronunciation p;
    p.id = uuid(1, 4);
    p.reading = std::move(r);
    i.pronunciations.push_back(std::move(p));
  }
  return i;
}

// An entry with one sense and nothing else.
inline wire::ModifiedDictionaryEntry entry(std::uint8_t n, wire::ModifiedDictionaryEntryLang lang,
                                           std::string headword,
                                           std::optional<std::int32_t> rank = std::nullopt) {
  wire::ModifiedDictionaryEntry e;
  e.id = uuid(n);
  e.lang = lang;
  e.headword = std::move(headword);
  e.frequency_rank = rank;
  // The time grows with n, so ordering entries by time or by id gives the same sequence.
  e.updated_at = common::from_unix_micros(1'700'000'000'000'000 + n);
  // Reads e.headword because the parameter has already been moved from.
  e.senses.push_back(sense("noun", "", {e.headword}));
  return e;
}

}  // namespace dict_test

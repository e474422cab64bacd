// Reading Debian's edict (the Japanese-English dictionary file, EUC-JP, one headword and reading
// per line) into wire entries of language "jpn".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "darurored/api/types/dictionary.h"

namespace nemlo::dictionary {

// One line of the file, already in UTF-8, as a wire entry: the headword, the bracketed reading as
// its pronunciation, one sense per numbered group of glosses with the part of speech named as the
// Japanese tables name it, usage tags as the sense's qualifier and "(P)" as frequency rank 1.
// None for the header line and for lines that hold no glosses.
std::optional<darurored::api::types::ModifiedDictionaryEntry> parse_edict_line(
    std::string_view line, common::Time updated_at);

struct EdictCounts {
  std::size_t lines = 0;    // lines holding an entry
  std::size_t merged = 0;   // of those, lines whose senses joined an earlier line's entry
  std::size_t kept = 0;     // entries made
  std::size_t skipped = 0;  // non-empty lines after the header that hold no glosses
};

struct EdictData {
  std::vector<darurored::api::types::ModifiedDictionaryEntry> entries;
  EdictCounts counts;
};

// Every entry of the edict file at `path`, dated by the file's "Created:" header. Lines of one
// headword and reading are one entry when their parts of speech agree (senses gathered, repeats
// dropped) and entries of their own otherwise, so no line's senses are lost.
common::Result<EdictData> read_edict(const std::string& path);

}  // namespace nemlo::dictionary

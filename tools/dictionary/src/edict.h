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

// Every entry of the edict file at `path`; entries are dated by the file's "Created:" header.
common::Result<std::vector<darurored::api::types::ModifiedDictionaryEntry>> read_edict(
    const std::string& path);

}  // namespace nemlo::dictionary

// The hostile full-text queries every search entry point runs: texts that would be FTS5 syntax
// (operators, column filters, NEAR groups, quotes, a NUL, SQL) if they reached MATCH unescaped.
//
// Each entry point stores the bait headwords and searches each query: read as the plain words of
// one phrase (a prefix phrase where the entry point searches prefixes), no query matches any of
// them, so every search must succeed and find nothing. Read as syntax, each would find a bait.
#pragma once

#include <string>
#include <vector>

namespace zari::testing {

inline const std::vector<std::string> kFtsBaitHeadwords = {"ice", "cream", "ice cream", "secret"};

inline const std::vector<std::string> kHostileFtsQueries = {
    "ice\" OR \"secret",
    "ice OR secret",
    "\"ice\" AND \"secret\"",
    "ice NOT cream",
    "NOT ice",
    "NEAR(ice cream)",
    "NEAR(ice secret, 2)",
    "headword:ice",
    "headword : ice",
    "{headword}: ice",
    "ice AND",
    "ice OR",
    "\"",
    "\"\"",
    "*",
    "   ",
    std::string("secret\0ice", 10),
    "'); DROP TABLE entries; --",
};

}  // namespace zari::testing

// Reading JSON text that comes from outside the program (the network, the page, files on disk)
// into nlohmann trees with a bound on nesting.
//
// nlohmann's parser is iterative, but dumping, copying and comparing a tree recurse once per level:
// a body of a few hundred thousand nested arrays overflows the stack long after it was read. No
// record of ours nests more than a handful of levels, so text that nests deeper than the bound is
// refused before any tree is built. Everything here is safe on any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/error.h"

namespace common::json {

// Deeper than any record of the API, the page protocol or our files, far below what recursion over
// a tree can take on a thread's stack.
inline constexpr std::size_t kMaxDepth = 128;

// True when an array or object in text opens more than max_depth levels deep. Text inside strings
// does not count; the text need not be valid JSON.
bool nests_deeper_than(std::string_view text, std::size_t max_depth = kMaxDepth);

// An error naming the bound when text nests deeper than max_depth; for parsers that need options of
// their own (callbacks, exceptions).
Status check_depth(std::string_view text, std::size_t max_depth = kMaxDepth);

// The tree of text, or a discarded value when text is not JSON or nests deeper than max_depth.
// Never throws.
nlohmann::json parse(std::string_view text, std::size_t max_depth = kMaxDepth);

}  // namespace common::json

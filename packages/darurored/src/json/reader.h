// A strict one-pass JSON pull reader over a borrowed text, for the API record decoders.
//
// The reader walks the text token by token without building a tree. Every failure names its cause
// in the record-reader wording ("invalid type: string \"3\", expected i32", "missing field `id`")
// followed by " at line L column C" of the position where it was noticed. A Reader is used by one
// thread; the text must outlive it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"

namespace darurored::json {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Consumes '{'; then next_key() gives each key (its ':' consumed) or nullopt after the '}'.
  common::Status begin_object(std::string_view expected);
  common::Result<std::optional<std::string>> next_key();
  // Consumes '['; then has_element() is true before each element and false after the ']'.
  common::Status begin_array(std::string_view expected);
  common::Result<bool> has_element();

  // Consumes a null and returns true, or consumes nothing and returns false.
  bool take_null();
  common::Result<std::string> read_string(std::string_view expected = "a string");
  common::Result<bool> read_bool();
  common::Result<std::int32_t> read_i32();
  common::Result<std::int64_t> read_i64();
  // The nearest double; a number too small for one reads as zero, one too large fails.
  common::Result<double> read_number();
  // Any value as a JSON tree.
  common::Result<nlohmann::json> read_value();
  // Skips any well-formed value, however deep, and returns its text.
  common::Result<std::string_view> raw_value();
  // Succeeds when only white space is left.
  common::Status finish();

  // An error at the current position: "{message} at line L column C".
  common::Error error(std::string_view message) const;
  common::Error missing_field(std::string_view key) const;
  common::Error duplicate_field(std::string_view key) const;
  common::Error unknown_variant(std::string_view value,
                                std::span<const std::string_view> allowed) const;

 private:
  enum class Token { kEnd, kObject, kArray, kString, kNumber, kTrue, kFalse, kNull, kInvalid };
  Token peek();
  common::Error invalid_type(std::string_view expected);
  common::Result<std::string> scan_string();
  common::Result<std::string_view> scan_number();
  common::Status skip();
  common::Status skip_scalar();
  common::Status expect_literal(std::string_view word);
  void skip_space();

  std::string_view text_;
  std::size_t pos_ = 0;
  // Container state: after the first member/element a comma is required.
  bool first_ = true;
};

}  // namespace darurored::json

// The strict one-pass JSON reader beneath the wire records.
//
// A Reader receives SAX events (from its own scanner over the text; the interface is that of
// nlohmann's parser) and hands each one to the frame of the innermost array or object being read
// as a record, list, map or enumeration. Frames live on an explicit stack (at most kMaxDepth of
// them), and values of skipped members are only counted, so no input, however deep, grows the C++
// stack. The first failure stops the parse; its message gets the
// suffix " at line L column C" of the place where reading stopped.
//
// A Reader serves one read on one thread; read_document() builds and drops one per call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/error.h"

namespace darurored::wire {

// Arrays and objects read as records, lists, maps or enumerations nest at most this deep.
inline constexpr std::size_t kMaxDepth = 127;

enum class Container : std::uint8_t { Object, Array };

// One scalar event: null, a boolean, a number or a string.
struct Scalar {
  enum class Type : std::uint8_t { Null, Boolean, Signed, Unsigned, Float, String };
  Type type = Type::Null;
  bool boolean = false;
  std::int64_t signed_value = 0;
  std::uint64_t unsigned_value = 0;
  std::string_view float_text;    // the number as written, for Float
  std::string* string = nullptr;  // the decoded text, for String; readers may move from it
};

class Reader;
struct Frame;
struct JsonSyntaxError;

// The behaviour of one kind of frame. Each function returns false once it has failed the read.
struct FrameOps {
  bool (*key)(Reader& reader, Frame& frame, std::string& name);
  bool (*scalar)(Reader& reader, Frame& frame, Scalar& value);
  bool (*open)(Reader& reader, Frame& frame, Container container);
  bool (*close)(Reader& reader, Frame& frame);
};

// One array or object being read.
struct Frame {
  const FrameOps* ops = nullptr;
  void* target = nullptr;   // what the frame fills: a record, a list, a map or an enumeration
  void* pending = nullptr;  // map: the value of the member being read
  std::uint64_t seen = 0;   // record in object form: one bit per field that occurred
  std::uint32_t index = 0;  // record: pending field (object form) or next element (array form)
  Container container = Container::Object;
};

// How a value of some type is read into a slot of that type, type-erased.
struct ValueOps {
  bool (*scalar)(Reader& reader, void* slot, Scalar& value);
  bool (*open)(Reader& reader, void* slot, Container container);
};

class Reader {
 public:
  // Reads `text` as one value by `root` into `slot`.
  Reader(std::string_view text, ValueOps root, void* slot);

  // Runs the parse; the error carries the message and position of the first failure.
  common::Status run();

  // Pushes the frame of an array or object that just opened; fails past kMaxDepth.
  bool push(const FrameOps* ops, void* target, Container container);
  // The value of the member whose key just came is skipped, whatever it holds.
  void skip_next_value() { skip_pending_ = true; }
  // Fails the read with `message` at the current place; always returns false.
  bool fail(std::string message);

  // nlohmann's SAX interface.
  bool null();
  bool boolean(bool value);
  bool number_integer(std::int64_t value);
  bool number_unsigned(std::uint64_t value);
  bool number_float(double value, const std::string& text);
  bool string(std::string& value);
  bool binary(nlohmann::json::binary_t& value);
  bool start_object(std::size_t elements);
  bool key(std::string& name);
  bool end_object();
  bool start_array(std::size_t elements);
  bool end_array();
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& error);

  // The parser's read position; maintained by whatever feeds the events.
  const char** cursor() { return &cursor_; }

 private:
  template <class Events>
  friend class JsonScanner;

  // The scanner's events beyond nlohmann's interface: a number read as a double, as written,
  // and the failure of the text's syntax.
  bool number_text(std::string_view text);
  bool syntax_error(const JsonSyntaxError& error);
  // Whether the value being read belongs to a skipped member.
  bool skipping() const { return skip_depth_ > 0 || skip_pending_; }

  bool scalar(Scalar& value);
  bool open(Container container);
  bool close();
  const char* number_end() const;

  std::string_view text_;
  ValueOps root_;
  void* root_slot_;
  std::array<Frame, kMaxDepth> frames_;  // fixed, so no frame moves while it is in use
  std::size_t depth_ = 0;
  const char* cursor_;
  const char* here_;                // end of the event being handled: where a failure is placed
  const char* root_end_ = nullptr;  // set once the top-level value is complete
  std::size_t skip_depth_ = 0;      // arrays and objects open inside a skipped value
  bool skip_pending_ = false;
  bool failed_ = false;
  const char* error_at_ = nullptr;
  std::string message_;
};

// Reads one complete JSON text as one value by `root` into `slot`.
common::Status read_document(std::string_view text, ValueOps root, void* slot);

}  // namespace darurored::wire

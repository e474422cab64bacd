// The SAX driver of the wire readers: runs the JSON scanner over the text, routes its events to
// the frame stack, counts skipped values without frames, and turns syntax failures into the
// reader's messages (those of the scanner, and those of nlohmann's parser when it drives a Reader
// through the SAX interface).
//
// Invariants: depth_ frames are live and frames_[depth_ - 1] is the innermost; skip_depth_ > 0
// only while a skipped member's array or object is open, and then no frame sees any event; once
// failed_ is set every handler returns false, so the first failure is the one reported.
#include "darurored/wire/reader.h"

#include <fmt/format.h>

#include "json_scanner.h"

namespace darurored::wire {
namespace {

bool is_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// What nlohmann's parser reports went wrong, as the scanner would have reported it.
JsonSyntaxError classify(const nlohmann::detail::exception& error) {
  const std::string_view what = error.what();
  JsonSyntaxError result;
  if (error.id == 406) {
    result.fault = JsonFault::NumberOverflow;
    return result;
  }
  if (contains(what, "while parsing object key")) {
    result.place = JsonPlace::Key;
  } else if (contains(what, "while parsing object separator")) {
    result.place = JsonPlace::Separator;
  } else if (contains(what, "while parsing array")) {
    result.place = JsonPlace::Array;
  } else if (contains(what, "while parsing object")) {
    result.place = JsonPlace::Object;
  }
  if (contains(what, "unexpected end of input")) {
    result.fault = JsonFault::EndOfInput;
  } else if (!contains(what, "; last read: ")) {  // a whole token out of place
    if (contains(what, "unexpected ']'")) result.token = ']';
    if (contains(what, "unexpected '}'")) result.token = '}';
  } else if (contains(what, "missing closing quote")) {
    result.fault = JsonFault::UnclosedString;
  } else if (contains(what, "control character")) {
    result.fault = JsonFault::ControlCharacter;
  } else if (contains(what, "ill-formed UTF-8")) {
    result.fault = JsonFault::IllFormedUtf8;
  } else if (contains(what, "surrogate")) {
    result.fault = JsonFault::LoneSurrogate;
  } else if (contains(what, "invalid string")) {
    result.fault = JsonFault::BadEscape;
  } else if (contains(what, "invalid number")) {
    result.fault = JsonFault::BadNumber;
  } else {
    result.fault = JsonFault::BadLiteral;
  }
  return result;
}

}  // namespace

Reader::Reader(std::string_view text, ValueOps root, void* slot)
    : text_(text), root_(root), root_slot_(slot), cursor_(text.data()), here_(text.data()) {}

common::Status Reader::run() {
  const char* begin = text_.data();
  // The parser would skip a byte order mark; a text must begin with whitespace or its value.
  if (!text_.empty() && text_.front() == '\xEF') {
    here_ = begin + 1;
    fail("expected value");
  } else {
    JsonScanner<Reader> scanner(text_, *this, &cursor_);
    if (scanner.parse() && !failed_) return common::ok();
    if (!failed_) fail("EOF while parsing a value");  // not reached: every stop goes through fail
  }
  std::size_t line = 1;
  std::size_t column = 0;
  for (const char* at = begin; at < error_at_; ++at) {
    if (*at == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return common::Error(fmt::format("{} at line {} column {}", message_, line, column));
}

bool Reader::push(const FrameOps* ops, void* target, Container container) {
  if (depth_ == kMaxDepth) return fail("recursion limit exceeded");
  Frame& frame = frames_[depth_++];
  frame = Frame{};
  frame.ops = ops;
  frame.target = target;
  frame.container = container;
  return true;
}

bool Reader::fail(std::string message) {
  if (!failed_) {
    failed_ = true;
    error_at_ = here_;
    message_ = std::move(message);
  }
  return false;
}

bool Reader::scalar(Scalar& value) {
  if (failed_) return false;
  if (skip_depth_ > 0) return true;
  if (skip_pending_) {
    skip_pending_ = false;
    return true;
  }
  if (depth_ == 0) {
    if (!root_.scalar(*this, root_slot_, value)) return false;
    root_end_ = here_;
    return true;
  }
  Frame& top = frames_[depth_ - 1];
  return top.ops->scalar(*this, top, value);
}

bool Reader::open(Container container) {
  if (failed_) return false;
  here_ = cursor_;
  if (skip_depth_ > 0) {
    ++skip_depth_;
    return true;
  }
  if (skip_pending_) {
    skip_pending_ = false;
    skip_depth_ = 1;
    return true;
  }
  if (depth_ == 0) return root_.open(*this, root_slot_, container);
  Frame& top = frames_[depth_ - 1];
  return top.ops->open(*this, top, container);
}

bool Reader::close() {
  if (failed_) return false;
  here_ = cursor_;
  if (skip_depth_ > 0) {
    --skip_depth_;
    return true;
  }
  Frame& top = frames_[depth_ - 1];
  if (!top.ops->close(*this, top)) return false;
  if (--depth_ == 0) root_end_ = here_;
  return true;
}

bool Reader::null() {
  here_ = cursor_;
  Scalar value;
  return scalar(value);
}

bool Reader::boolean(bool flag) {
  here_ = cursor_;
  Scalar value;
  value.type = Scalar::Type::Boolean;
  value.boolean = flag;
  return scalar(value);
}

// The parser has read one character past a number unless the number ends the text (a number
// always ends in a digit, the character that ends it never is one).
const char* Reader::number_end() const {
  return is_digit(cursor_[-1]) ? cursor_ : cursor_ - 1;
}

bool Reader::number_integer(std::int64_t number) {
  here_ = number_end();
  Scalar value;
  value.type = Scalar::Type::Signed;
  value.signed_value = number;
  return scalar(value);
}

bool Reader::number_unsigned(std::uint64_t number) {
  here_ = number_end();
  Scalar value;
  value.type = Scalar::Type::Unsigned;
  value.unsigned_value = number;
  return scalar(value);
}

bool Reader::number_float(double, const std::string& text) {
  return number_text(text);
}

bool Reader::number_text(std::string_view text) {
  here_ = number_end();
  Scalar value;
  value.type = Scalar::Type::Float;
  value.float_text = text;
  return scalar(value);
}

bool Reader::string(std::string& text) {
  here_ = cursor_;
  Scalar value;
  value.type = Scalar::Type::String;
  value.string = &text;
  return scalar(value);
}

bool Reader::binary(nlohmann::json::binary_t&) {
  return fail("expected value");  // JSON text has no binary values
}

bool Reader::start_object(std::size_t) {
  return open(Container::Object);
}
bool Reader::start_array(std::size_t) {
  return open(Container::Array);
}
bool Reader::end_object() {
  return close();
}
bool Reader::end_array() {
  return close();
}

bool Reader::key(std::string& name) {
  if (failed_) return false;
  here_ = cursor_;
  if (skip_depth_ > 0) return true;
  Frame& top = frames_[depth_ - 1];
  return top.ops->key(*this, top, name);
}

bool Reader::parse_error(std::size_t, const std::string&,
                         const nlohmann::detail::exception& error) {
  if (failed_) return false;
  return syntax_error(classify(error));
}

bool Reader::syntax_error(const JsonSyntaxError& error) {
  if (failed_) return false;
  if (root_end_ != nullptr) {
    // Text after the complete top-level value fails just past its first character.
    const char* end = text_.data() + text_.size();
    const char* at = root_end_;
    while (at < end && is_whitespace(*at)) ++at;
    here_ = at < end ? at + 1 : end;
    return fail("trailing characters");
  }
  here_ = cursor_;
  return fail(json_syntax_message(error, text_.data(), cursor_));
}

common::Status read_document(std::string_view text, ValueOps root, void* slot) {
  Reader reader(text, root, slot);
  return reader.run();
}

}  // namespace darurored::wire

// The SAX driver of the wire readers: routes nlohmann's events to the frame stack, counts skipped
// values without frames, and turns the parser's own failures into the reader's syntax messages.
//
// Invariants: depth_ frames are live and frames_[depth_ - 1] is the innermost; skip_depth_ > 0
// only while a skipped member's array or object is open, and then no frame sees any event; once
// failed_ is set every handler returns false, so the first failure is the one reported.
#include "darurored/wire/reader.h"

#include <fmt/format.h>

#include <iterator>

namespace darurored::wire {
namespace {

// Feeds the parser one character at a time and publishes how far it has read.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* at, const char** cursor) : at_(at), cursor_(cursor) {}
  reference operator*() const { return *at_; }
  TrackingIterator& operator++() {
    *cursor_ = ++at_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const TrackingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char** cursor_;
};

bool is_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The parser's message about a bad string, number or literal, in the reader's words. `first` is
// the first character of the bad token when it is a word.
std::string token_message(std::string_view what, char first) {
  if (contains(what, "missing closing quote")) return "EOF while parsing a string";
  if (contains(what, "control character")) {
    return "control character (\\u0000-\\u001F) found while parsing a string";
  }
  if (contains(what, "ill-formed UTF-8")) return "invalid unicode code point";
  if (contains(what, "surrogate")) return "lone surrogate in hex escape";
  if (contains(what, "invalid string")) return "invalid escape";
  if (contains(what, "invalid number")) return "invalid number";
  if (first == 't' || first == 'f' || first == 'n') return "expected ident";
  return "expected value";
}

}  // namespace

Reader::Reader(std::string_view text, ValueOps root, void* slot)
    : text_(text), root_(root), root_slot_(slot), cursor_(text.data()), here_(text.data()) {}

common::Status Reader::run() {
  const char* begin = text_.data();
  const char* end = begin + text_.size();
  // The parser would skip a byte order mark; a text must begin with whitespace or its value.
  if (!text_.empty() && text_.front() == '\xEF') {
    here_ = begin + 1;
    fail("expected value");
  } else {
    TrackingIterator first(begin, &cursor_);
    TrackingIterator last(end, &cursor_);
    if (nlohmann::json::sax_parse(first, last, this) && !failed_) return common::ok();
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
  if (root_end_ != nullptr) {
    const char* end = text_.data() + text_.size();
    const char* at = root_end_;
    while (at < end && is_whitespace(*at)) ++at;
    here_ = at < end ? at + 1 : end;
    return fail("trailing characters");
  }
  here_ = cursor_;
  return fail(syntax_message(error));
}

std::string Reader::syntax_message(const nlohmann::detail::exception& error) const {
  std::string_view what = error.what();
  if (error.id == 406) return "number out of range";
  enum class Place { Value, Key, Separator, Array, Object } place = Place::Value;
  if (contains(what, "while parsing object key")) {
    place = Place::Key;
  } else if (contains(what, "while parsing object separator")) {
    place = Place::Separator;
  } else if (contains(what, "while parsing array")) {
    place = Place::Array;
  } else if (contains(what, "while parsing object")) {
    place = Place::Object;
  }
  if (contains(what, "unexpected end of input")) {
    if (place == Place::Value) return "EOF while parsing a value";
    if (place == Place::Array) return "EOF while parsing a list";
    return "EOF while parsing an object";
  }
  bool bad_token = contains(what, "; last read: ");
  bool bad_string = contains(what, "invalid string");
  if (bad_token && (place == Place::Value || (place == Place::Key && bad_string))) {
    // The parser stops on the character that broke a word ("nul}" or "tru"); find its start.
    const char* at = cursor_ - 1;
    if (!is_letter(*at) && at > text_.data()) --at;
    while (at > text_.data() && is_letter(at[-1])) --at;
    return token_message(what, is_letter(*at) ? *at : '\0');
  }
  switch (place) {
    case Place::Value: {
      // A closing bracket where a value belongs follows a comma: "[1,]".
      if (contains(what, "unexpected ']'")) {
        const char* at = cursor_ - 1;
        while (at > text_.data() && is_whitespace(at[-1])) --at;
        if (at > text_.data() && at[-1] == ',') return "trailing comma";
      }
      return "expected value";
    }
    case Place::Key:
      if (contains(what, "unexpected '}'")) return "trailing comma";
      return "key must be a string";
    case Place::Separator:
      return "expected `:`";
    case Place::Array:
      return "expected `,` or `]`";
    case Place::Object:
      return "expected `,` or `}`";
  }
  return "expected value";
}

common::Status read_document(std::string_view text, ValueOps root, void* slot) {
  Reader reader(text, root, slot);
  return reader.run();
}

}  // namespace darurored::wire

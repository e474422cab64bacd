// The chained error value every fallible function returns, and Result<T>, the value-or-error
// wrapper.
//
// An Error is a cause wrapped in context messages. Each link has a message and may carry a typed
// detail (an HTTP status, a database code, ...) that callers find again with find<T>(). Errors are
// plain values: copyable, cheap to move, safe to hand between threads.
#pragma once

#include <any>
#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace common {

class Error {
 public:
  struct Link {
    std::string message;
    std::any detail;  // empty when the link is only context
  };

  explicit Error(std::string message) { links_.push_back({std::move(message), {}}); }

  // A root cause that carries a typed detail.
  template <class Detail>
  static Error with(Detail detail, std::string message) {
    Error error(std::move(message));
    error.links_.front().detail = std::move(detail);
    return error;
  }

  // Wraps this error in one more context message; the new message becomes the outermost.
  Error context(std::string message) && {
    links_.insert(links_.begin(), Link{std::move(message), {}});
    return std::move(*this);
  }
  Error context(std::string message) const& { return Error(*this).context(std::move(message)); }

  // The outermost message: what the user sees.
  const std::string& message() const { return links_.front().message; }
  // The innermost message: the root cause.
  const std::string& root_message() const { return links_.back().message; }
  // Every message, outermost first, joined by ": ", for logs.
  std::string chain() const;
  // The links, outermost first.
  const std::vector<Link>& links() const { return links_; }
  // A copy in which every occurrence of `secret` in every message reads `mark` instead (details
  // are kept): for errors of a call that may echo a secret it was given. An empty secret changes
  // nothing.
  Error with_secret_replaced(std::string_view secret, std::string_view mark) const;

  // The detail of the outermost link that carries a Detail, or nullptr.
  template <class Detail>
  const Detail* find() const {
    for (const Link& link : links_) {
      if (const Detail* found = std::any_cast<Detail>(&link.detail)) return found;
    }
    return nullptr;
  }

 private:
  std::vector<Link> links_;  // never empty
};

// The error of a read that expected a row and found none.
struct NotFound {};
inline constexpr const char* kRecordNotFound = "Record not found";
inline Error not_found() {
  return Error::with(NotFound{}, kRecordNotFound);
}
inline bool is_not_found(const Error& error) {
  return error.find<NotFound>() != nullptr;
}

// Either a T or an Error. Result<void> holds nothing on success.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Error> &&
                                              !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : value_(T(std::forward<U>(value))) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return *value_;
  }
  const T& value() const& {
    assert(ok());
    return *value_;
  }
  T&& value() && {
    assert(ok());
    return std::move(*value_);
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& {
    assert(!ok());
    return *error_;
  }
  Error&& error() && {
    assert(!ok());
    return std::move(*error_);
  }

  // On failure, wraps the error in a context message.
  Result context(std::string message) && {
    if (!ok()) return std::move(*error_).context(std::move(message));
    return std::move(*this);
  }

 private:
  std::optional<T> value_;
  std::optional<Error> error_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const& {
    assert(!ok());
    return *error_;
  }
  Error&& error() && {
    assert(!ok());
    return std::move(*error_);
  }

  Result context(std::string message) && {
    if (!ok()) return std::move(*error_).context(std::move(message));
    return {};
  }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

inline Status ok() {
  return {};
}

}  // namespace common

#define NEMLO_CONCAT_INNER(a, b) a##b
#define NEMLO_CONCAT(a, b) NEMLO_CONCAT_INNER(a, b)

// Returns the error of a failed Result from the enclosing function.
#define NEMLO_TRY(expr)                                           \
  do {                                                            \
    if (auto nemlo_try_result = (expr); !nemlo_try_result.ok()) { \
      return std::move(nemlo_try_result).error();                 \
    }                                                             \
  } while (false)

// Declares `lhs` from the value of a Result, or returns its error.
#define NEMLO_TRY_ASSIGN(lhs, expr) \
  NEMLO_TRY_ASSIGN_IMPL(NEMLO_CONCAT(nemlo_try_, __LINE__), lhs, expr)
#define NEMLO_TRY_ASSIGN_IMPL(tmp, lhs, expr)   \
  auto tmp = (expr);                            \
  if (!tmp.ok()) return std::move(tmp).error(); \
  lhs = std::move(tmp).value()

// One invocation of a command as its body sees it: the arguments to decode, the log lines of the
// command layer and the one reply.
//
// Decoding stops at the first failure: later reads give nothing and keep the first message, which
// reject_arguments() sends without any log line. A Call belongs to one body at a time; a call
// whose body ends without replying (or throws) is answered with an error by the dispatcher.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatch.h"
#include "common/error.h"

namespace nemlo_lib::commands {

// The log target of every request, response and error line.
inline constexpr std::string_view kLogTarget = "nemlo_lib::modes::gui";

// The payload of an error reply: the JSON string of the error's outermost message.
Json error_payload(const common::Error& error);

// How a JSON value is named in a decoding message ("integer `5`", "string \"x\"", "map", ...).
std::string describe_json(const Json& value);

class Call {
 public:
  Call(const Context& context, std::string_view name, Json args, ReplySink sink);
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  // Replies "command {} ended without a reply" when the body never replied.
  ~Call();

  const Context& context() const { return context_; }
  const sqlite::DbPool& pool() const { return context_.pool; }
  std::string_view name() const { return name_; }

  // ---- decoding, in the order of the command's parameters
  std::optional<std::string> text(std::string_view key);
  std::optional<bool> boolean(std::string_view key);
  std::optional<std::int32_t> integer(std::string_view key);
  // Missing and null give an empty optional; the outer optional is empty on failure.
  std::optional<std::optional<std::string>> optional_text(std::string_view key);
  std::optional<std::optional<std::int32_t>> optional_integer(std::string_view key);
  // The raw value of a required key (any JSON, null included).
  std::optional<Json> any(std::string_view key);
  // A required record read by `read`.
  template <class T>
  std::optional<T> decoded_with(std::string_view key,
                                const std::function<common::Result<T>(const Json&)>& read);

  bool decoded() const { return !decode_error_.has_value(); }
  // Sends the "invalid args" error of the first decoding failure.
  void reject_arguments();

  // ---- log lines: "request:{name}" and, when `rest` is not empty, a blank and `rest`
  void log_request(std::string_view rest = {}) const;
  void log_response(std::string_view rest = {}) const;

  // ---- replies: each sends the call's one reply (later ones are dropped)
  void reply(const Json& value);
  // The reply as JSON text already in the sink's form (see ReplySink).
  void reply_text(std::string json_text);
  // Logs "error:{name} {message}" and rejects with the error.
  void fail(const common::Error& error);
  // Rejects without the error line.
  void reject(const common::Error& error);
  bool replied() const;

 private:
  const Json* find(std::string_view key) const;
  void decode_failed(std::string_view key, const std::string& message);
  void send(bool ok, std::string json_text);

  const Context& context_;
  std::string_view name_;
  Json args_;
  ReplySink sink_;
  std::optional<std::string> decode_error_;
  mutable std::mutex mutex_;
  bool replied_ = false;
};

template <class T>
std::optional<T> Call::decoded_with(std::string_view key,
                                    const std::function<common::Result<T>(const Json&)>& read) {
  if (!decoded()) return std::nullopt;
  const Json* value = find(key);
  if (!value) {
    decode_failed(key, fmt::format("command {} missing required key {}", name_, key));
    return std::nullopt;
  }
  common::Result<T> result = read(*value);
  if (!result.ok()) {
    decode_failed(key, result.error().message());
    return std::nullopt;
  }
  return std::move(result).value();
}

}  // namespace nemlo_lib::commands

// Argument decoding, log lines and the one reply of a command call.
//
// Invariants: the sink is called at most once per call (a mutex guards the flag, as a body may
// reply from another thread than the one that drops the call); a failed decoding writes no log
// line; every error reply is a JSON string, built only in error_payload().
#include "commands/call.h"

#include <limits>

#include "commands/reply_text.h"
#include "common/log.h"
#include "error.h"

namespace nemlo_lib::commands {
namespace {

// Gives the type readers below one wording: a boolean where text is expected reads "invalid type:
// boolean `true`, expected a string".
std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(value), expected);
}

}  // namespace

// The command error already converts to JSON text, quotes included, so it is parsed back into a
// value here. Wrapping that text in a new JSON string would quote it twice.
Json error_payload(const common::Error& error) {
  // The command error decides the payload: the outermost message as a JSON string.
  return Json::parse(nemlo_lib::error::Error(error).into());
}

// Scalars are quoted through dump(), so a string appears with its JSON quotes and escapes. Arrays
// and objects are named by kind alone, which keeps large arguments out of the message.
std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return fmt::format("string {}", value.dump());
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.dump());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "null";
  }
}

Call::Call(const Context& context, std::string_view name, Json args, ReplySink sink)
    : context_(context), name_(name), args_(std::move(args)), sink_(std::move(sink)) {}

// Also covers a body that leaves by an exception before replying, since unwinding destroys the
// call.
Call::~Call() {
  if (!replied()) {
    reject(common::Error(fmt::format("command {} ended without a reply", name_)));
  }
}

// Arguments that are not an object behave as if no key were present: required reads then fail,
// while optional ones give an empty value.
const Json* Call::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto found = args_.find(key);
  return found == args_.end() ? nullptr : &*found;
}

// The first failure wins. A string "x" under `page` of paginate_cards becomes: invalid args `page`
// for command `paginate_cards`: invalid type: string "x", expected i32.
void Call::decode_failed(std::string_view key, const std::string& message) {
  if (decode_error_) return;
  decode_error_ = fmt::format("invalid args `{}` for command `{}`: {}", key, name_, message);
}

std::optional<std::string> Call::text(std::string_view key) {
  return decoded_with<std::string>(key, [](const Json& value) -> common::Result<std::string> {
    if (!value.is_string()) return common::Error(invalid_type(value, "a string"));
    return value.get<std::string>();
  });
}

std::optional<bool> Call::boolean(std::string_view key) {
  return decoded_with<bool>(key, [](const Json& value) -> common::Result<bool> {
    if (!value.is_boolean()) return common::Error(invalid_type(value, "a boolean"));
    return value.get<bool>();
  });
}

namespace {

common::Result<std::int32_t> read_i32(const Json& value) {
  // The unsigned test must come first because is_number_integer() is true for unsigned values too.
  // Read as int64, 18446744073709551615 would wrap to -1 and pass the range check below.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<std::int32_t>::max()}) {
      return static_cast<std::int32_t>(value.get<std::uint64_t>());
    }
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= std::numeric_limits<std::int32_t>::min() &&
        number <= std::numeric_limits<std::int32_t>::max()) {
      return static_cast<std::int32_t>(number);
    }
  } else {
    return common::Error(invalid_type(value, "i32"));
  }
  // Reached by whole numbers outside the range, such as 2147483648. A float such as 5.0 has
  // already failed above as a wrong type.
  return common::Error(fmt::format("invalid value: {}, expected i32", describe_json(value)));
}

}  // namespace

std::optional<std::int32_t> Call::integer(std::string_view key) {
  return decoded_with<std::int32_t>(key, read_i32);
}

std::optional<std::optional<std::string>> Call::optional_text(std::string_view key) {
  // Without this check, a missing key after an earlier failure would look like a successful empty
  // value.
  if (!decoded()) return std::nullopt;
  const Json* value = find(key);
  if (!value || value->is_null()) return std::optional<std::string>();
  // The key is present and not null here, so this read can fail only on a wrong type.
  auto read = text(key);
  if (!read) return std::nullopt;
  return std::optional<std::string>(std::move(*read));
}

std::optional<std::optional<std::int32_t>> Call::optional_integer(std::string_view key) {
  if (!decoded()) return std::nullopt;
  const Json* value = find(key);
  if (!value || value->is_null()) return std::optional<std::int32_t>();
  auto read = integer(key);
  if (!read) return std::nullopt;
  return std::optional<std::int32_t>(*read);
}

// A null under the key counts as a value and is returned; just a missing key fails.
std::optional<Json> Call::any(std::string_view key) {
  return decoded_with<Json>(key, [](const Json& value) -> common::Result<Json> { return value; });
}

void Call::reject_arguments() {
  reject(common::Error(decode_error_.value_or("invalid args")));
}

void Call::log_request(std::string_view rest) const {
  if (rest.empty()) {
    common::log::info(kLogTarget, "request:{}", name_);
  } else {
    common::log::info(kLogTarget, "request:{} {}", name_, rest);
  }
}

void Call::log_response(std::string_view rest) const {
  if (rest.empty()) {
    common::log::info(kLogTarget, "response:{}", name_);
  } else {
    common::log::info(kLogTarget, "response:{} {}", name_, rest);
  }
}

// The commands:: prefix is needed: inside the class, a plain reply_text would name the member that
// takes finished JSON text.
void Call::reply(const Json& value) {
  send(true, commands::reply_text(value));
}

void Call::reply_text(std::string json_text) {
  send(true, std::move(json_text));
}

// The error line is written before the reply is attempted, so it appears even when an earlier
// reply makes send() drop this one.
void Call::fail(const common::Error& error) {
  common::log::error(kLogTarget, "error:{} {}", name_, nemlo_lib::error::Error(error));
  reject(error);
}

void Call::reject(const common::Error& error) {
  send(false, commands::reply_text(error_payload(error)));
}

bool Call::replied() const {
  std::lock_guard lock(mutex_);
  return replied_;
}

void Call::send(bool ok, std::string json_text) {
  {
    // The flag is claimed under the lock, but the sink runs after its release. A sink that asks
    // replied() would otherwise deadlock on this non-recursive mutex, and a slow one would hold up
    // other threads. Since the flag is set before delivery, a sink that throws still counts as
    // replied and the destructor does not try again.
    std::lock_guard lock(mutex_);
    if (replied_) return;
    replied_ = true;
  }
  // Calling an empty std::function would throw; a call without a sink drops its reply quietly
  // instead.
  if (!sink_) return;
  try {
    sink_(ok, std::move(json_text));
  } catch (const std::exception& error) {
    // The reply is lost with its channel; nothing is left to answer.
    common::log::error(kLogTarget, "reply of {} not delivered: {}", name_, error.what());
  }
}

}  // namespace nemlo_lib::commands

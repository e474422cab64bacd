// Decoding of page messages and the settle-once Responder.
#include "shell/ipc.h"

#include <openssl/crypto.h>

#include <atomic>

#include "common/json.h"

namespace nemlo_lib::shell {

namespace {

// CRYPTO_memcmp needs equal lengths, so sizes are compared first. An empty expected token matches
// nothing, not even an empty one from the page.
bool same_token(std::string_view given, std::string_view expected) {
  return given.size() == expected.size() && !expected.empty() &&
         CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

}  // namespace

common::Result<Invoke> parse_message(std::string_view text, std::string_view token) {
  nlohmann::json message = common::json::parse(text);
  if (message.is_discarded() || !message.is_object()) {
    return common::Error("shell message is not a JSON object");
  }
  // The token is checked before id and cmd, so a message without it learns nothing about its other
  // fields.
  const auto found_token = message.find("token");
  if (found_token == message.end() || !found_token->is_string() ||
      !same_token(found_token->get_ref<const std::string&>(), token)) {
    return common::Error("shell message without this page's token");
  }
  const auto id = message.find("id");
  const auto cmd = message.find("cmd");
  if (id == message.end() || !id->is_number_integer() || cmd == message.end() ||
      !cmd->is_string()) {
    return common::Error("shell message needs an integer id and a text cmd");
  }
  Invoke invoke;
  invoke.id = id->get<std::int64_t>();
  invoke.cmd = cmd->get<std::string>();
  // Null args count as absent and leave the default {}, so command code can call find() on args
  // without checking their type.
  if (const auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return common::Error("shell message args must be an object");
    invoke.args = std::move(*args);
  }
  return invoke;
}

// For messages that parse_message() refuses: with the right token, id 7 and no cmd this still
// gives 7, so call 7 can be rejected.
std::optional<std::int64_t> answerable_id(std::string_view text, std::string_view token) {
  // The false turns exceptions off; bad JSON comes back as a discarded value.
  const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return std::nullopt;
  const auto found_token = message.find("token");
  const auto id = message.find("id");
  if (found_token == message.end() || !found_token->is_string() ||
      !same_token(found_token->get_ref<const std::string&>(), token) || id == message.end() ||
      !id->is_number_integer()) {
    return std::nullopt;
  }
  return id->get<std::int64_t>();
}

// Shared by all copies of one Responder; its destruction marks the moment when nobody can answer
// any more.
struct Responder::State {
  std::int64_t id;
  ReplySink sink;
  std::atomic<bool> settled{false};

  void settle(bool ok, const std::string& json_text) {
    // The exchange is atomic, so when two threads settle together exactly one sees false and
    // reaches the sink.
    if (settled.exchange(true)) return;
    sink(id, ok, json_text);
  }
  // Runs on the thread that drops the last copy, so the sink must accept calls from there.
  ~State() {
    if (!settled.load()) sink(id, false, R"("command ended without a reply")");
  }
};

Responder::Responder(std::int64_t id, ReplySink sink)
    : state_(std::make_shared<State>(id, std::move(sink))) {}

// Strings in `value` must be UTF-8: unlike reject(), this dump throws on other bytes.
void Responder::resolve(nlohmann::json value) const {
  state_->settle(true, value.dump(-1, ' ', true));
}

void Responder::reject(std::string message) const {
  // Error texts may quote paths or URLs that are not UTF-8; a reject itself never fails.
  state_->settle(false, nlohmann::json(std::move(message))
                            .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
}

// The text is passed on unchecked, so it must be one complete JSON value.
void Responder::settle_text(bool ok, std::string json_text) const {
  state_->settle(ok, json_text);
}

std::int64_t Responder::id() const {
  return state_->id;
}

}  // namespace nemlo_lib::shell

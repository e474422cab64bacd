// The page-to-shell messages: what the page posts to the script message handler "nemlo", how it is
// checked and decoded, and the Responder through which one call is answered.
//
// The page posts one JSON text per call: {"token", "id", "cmd", "args"}. The token is drawn per
// process and known only to the document-start script of our own main frame, so a message without
// it (another frame, a script of another origin) is refused before anything reads it further.
//
// Thread-safety: a Responder may be copied and settled from any thread; the first settle wins and
// later ones do nothing. When the last copy goes away unsettled, the call is rejected, so no
// promise of the page waits for ever.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace nemlo_lib::shell {

// One call of the page: its id, the command name and the arguments object.
struct Invoke {
  std::int64_t id = 0;
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
};

// Decodes one posted message; fails when it is not JSON, lacks the token or carries another one
// (compared in constant time), or has no integer id, text cmd and object args (absent args: {}).
common::Result<Invoke> parse_message(std::string_view text, std::string_view token);

// The id of a message that carries this page's token and an integer id, whatever else is wrong
// with it: such a call from our own page is answered with its error rather than left waiting.
std::optional<std::int64_t> answerable_id(std::string_view text, std::string_view token);

// Where settled calls go: given the call id, whether it succeeded, and the JSON text of the value
// (the reply, or the error text as a JSON string).
using ReplySink = std::function<void(std::int64_t id, bool ok, const std::string& json_text)>;

class Responder {
 public:
  Responder(std::int64_t id, ReplySink sink);

  // Settles the call with its reply.
  void resolve(nlohmann::json value) const;
  // Rejects the call; the page receives `message` as a JSON string.
  void reject(std::string message) const;
  // Settles the call with a value already written as JSON text (key order kept as written).
  void settle_text(bool ok, std::string json_text) const;
  std::int64_t id() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace nemlo_lib::shell

// The command handler: the 31 commands the interface invokes, found by their exact name, each
// decoding its arguments, running its body, logging its request, response and error lines and
// sending exactly one reply.
//
// Asynchronous commands run on the runtime's workers and reply from there, in the order they
// finish; the three synchronous ones (`open_browser`, `start_browser_login`, `open_devtools`) run
// inside dispatch() and have replied when it returns. dispatch() itself may be called from any
// thread; the Context must outlive every command it started.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "commands/services.h"
#include "common/runtime.h"
#include "sqlite/pool.h"

namespace nemlo_lib::commands {

using Json = nlohmann::ordered_json;

// Receives the one reply of a call as compact JSON text, every code point above U+007E escaped
// (so that it can stand inside a script as it is): ok with the reply, or not ok with the error as
// a JSON string. Called once, from whichever thread finished the command.
using ReplySink = std::function<void(bool ok, std::string json_text)>;

// What every command runs against: owned by the window (or the test host), never by a command.
struct Context {
  common::Runtime& runtime;
  sqlite::DbPool pool;
  Services& services;
  std::string web_base_url;  // the web site that `open_browser` stays on
  std::string version;       // the application's version, reported with the install
};

// The command names, in the order of the handler's table.
std::span<const std::string_view> command_names();

// Starts the named command with the arguments (a JSON object; keys it does not name are ignored).
// Returns false, without calling `reply`, when the name is none of the commands (matched byte for
// byte); the caller then rejects the call itself.
bool dispatch(const Context& context, std::string_view name, Json args, ReplySink reply);

}  // namespace nemlo_lib::commands

// The document-start bridge. The message handler and the token are captured in a closure before
// any page script runs, and `window.__nemlo` is frozen and not configurable, so page code can use
// the bridge but not replace it. JSON texts are valid script expressions (written with ASCII
// escapes), so replies and payloads are spliced in as they are.
#include "shell/bridge_script.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace nemlo_lib::shell {

namespace {

// The bridge's closure, with two marks that bridge_script() fills in. A call is entered in
// `pending` before it is posted, and __reply ignores an id that is no longer there. listen() wraps
// each callback in its own entry, so one function registered twice is called twice and each
// unlisten removes only its own registration. __emit walks a copy of the set, so a callback may
// unlisten while events are delivered, and one that throws does not stop the rest. The event names
// "plugin:window:focus" and "plugin:updater:progress" must stay equal to kFocusEvent and
// kUpdateProgressEvent.
constexpr std::string_view kScript = R"js((() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.nemlo;
  if (!handler || window.__nemlo) return;
  const token = @TOKEN@;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const send = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      handler.postMessage(JSON.stringify({ token, id, cmd, args: args === undefined ? {} : args }));
    } catch (error) {
      pending.delete(id);
      reject(String(error));
    }
  });
  const listen = (event, callback) => {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const entry = (payload) => callback(payload);
    set.add(entry);
    return () => set.delete(entry);
  };
  const host = {
    invoke: (cmd, args) => send(cmd, args),
    listen,
    platform: @PLATFORM@,
    window: Object.freeze({
      onFocusChanged: (callback) => listen("plugin:window:focus", callback),
      startDragging: () => { send("plugin:window|start_dragging", {}).catch(() => undefined); },
      toggleMaximize: () => { send("plugin:window|toggle_maximize", {}).catch(() => undefined); },
      setTheme: (theme) => { send("plugin:window|set_theme", { theme }).catch(() => undefined); },
    }),
    opener: Object.freeze({
      openUrl: (url) => send("plugin:opener|open_url", { url }).then(() => undefined),
    }),
    updater: Object.freeze({
      check: () => send("plugin:updater|check", {}),
      downloadAndInstall: (onEvent) => {
        const unlisten = listen("plugin:updater:progress", (event) => onEvent(event));
        return send("plugin:updater|download_and_install", {}).then(
          () => { unlisten(); },
          (error) => { unlisten(); throw error; });
      },
    }),
    process: Object.freeze({ restart: () => send("plugin:process|restart", {}).then(() => undefined) }),
    menu: Object.freeze({ popup: (items) => send("plugin:menu|popup", { items }) }),
    __reply: (id, ok, value) => {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value); else call.reject(value);
    },
    __emit: (event, payload) => {
      const set = listeners.get(event);
      if (!set) return;
      for (const callback of Array.from(set)) {
        try { callback(payload); } catch (error) { console.error(error); }
      }
    },
  };
  Object.defineProperty(window, "__nemlo", { value: Object.freeze(host), enumerable: true });
})();
)js";

// Gives a quoted JavaScript literal: the last dump argument escapes everything outside ASCII. The
// text must be UTF-8, because dump throws on other bytes.
std::string json_text(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', true);
}

}  // namespace

std::string bridge_script(std::string_view token, std::string_view platform) {
  std::string script(kScript);
  // Replaces the first occurrence of a mark. The mark must be in the script: otherwise find gives
  // npos and replace throws std::out_of_range.
  const auto splice = [&script](std::string_view mark, const std::string& value) {
    script.replace(script.find(mark), mark.size(), value);
  };
  // The marks stand without quotes in the script because json_text() adds them: a platform of
  // linux becomes platform: "linux".
  splice("@TOKEN@", json_text(token));
  splice("@PLATFORM@", json_text(platform));
  return script;
}

// `value_json` goes in unchecked and must be one complete JSON text. Id 7 with ok and null gives
// window.__nemlo && window.__nemlo.__reply(7, true, null); and the leading test makes it do
// nothing in a page without the bridge.
std::string reply_script(long long id, bool ok, const std::string& value_json) {
  return fmt::format("window.__nemlo && window.__nemlo.__reply({}, {}, {});", id, ok, value_json);
}

// Only the event name is encoded here; the payload is already JSON, and encoding it again would
// hand listeners a string instead of the value.
std::string emit_script(std::string_view event, const std::string& payload_json) {
  return fmt::format("window.__nemlo && window.__nemlo.__emit({}, {});", json_text(event),
                     payload_json);
}

}  // namespace nemlo_lib::shell

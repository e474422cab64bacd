// The script that runs at document start in our page's main frame and defines `window.__nemlo`:
// invoke and listen over the script message handler "nemlo", and the shell's own services (opener,
// updater, process restart, window focus and dragging, the pop-up menu, the platform name).
#pragma once

#include <string>
#include <string_view>

namespace nemlo_lib::shell {

// The script text with the page's token and the platform name built in.
std::string bridge_script(std::string_view token, std::string_view platform);

// A script that settles call `id` (the reply, or the error text when not ok) in the page.
std::string reply_script(long long id, bool ok, const std::string& value_json);
// A script that delivers an event with its payload to the page's listeners.
std::string emit_script(std::string_view event, const std::string& payload_json);

// Internal event names of the shell's services.
inline constexpr std::string_view kFocusEvent = "plugin:window:focus";
inline constexpr std::string_view kUpdateProgressEvent = "plugin:updater:progress";

}  // namespace nemlo_lib::shell

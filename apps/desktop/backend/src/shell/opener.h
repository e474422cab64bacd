// The opener: hands a URL to the desktop's default handler (the system browser for web pages)
// without waiting for it and without a shell: the URL is one argument, never a command line.
//
// Only https URLs are opened, and http ones to a loopback host in development builds (the
// development backend). Safe from any thread; the launch itself happens on the calling thread.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace nemlo_lib::shell {

// Fails, saying why, for a URL the opener does not open.
common::Status check_openable(std::string_view url);

// Opens the URL in the default browser; fails when it is refused or the launch fails.
common::Status open_url(std::string_view url);

// The web-site page at `path` under `base`: the path must be empty or start with exactly one "/",
// and the joined URL must keep the base's scheme, host and port.
common::Result<std::string> web_site_url(std::string_view base, std::string_view path);

}  // namespace nemlo_lib::shell

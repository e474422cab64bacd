// Hooks for tests and development tools only: the program itself never calls them.
//
// They let a test point the client at its own development backend and shape the two routes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace darurored::testing {

// Replaces the base URL that api_url() returns; nullopt restores the build-time setting.
void set_api_url(std::optional<std::string> url);

// Name-resolution entries ("host:port:address") for the default or the IPv4 client.
void set_route_resolve(bool ipv4_route, std::vector<std::string> entries);

}  // namespace darurored::testing

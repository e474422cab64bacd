// The backend API client library.
#pragma once

#include <string_view>

namespace darurored {

// The User-Agent product token of the client.
std::string_view user_agent();

}  // namespace darurored

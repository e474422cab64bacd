// The SQLite library the program runs on.
#pragma once

#include <string_view>

namespace sqlite {

// The version text of the linked SQLite library.
std::string_view library_version();

}  // namespace sqlite

// The linked SQLite's version.
#include "sqlite/version.h"

#include <sqlite3.h>

namespace sqlite {

std::string_view library_version() {
  return sqlite3_libversion();
}

}  // namespace sqlite

# Build-time settings: the one place where the program's built-in configuration is decided.
# Development builds point every URL at the development backend on loopback and use the committed
# development key; a release build must name its own key file and URLs.

set(NEMLO_BUILD_KIND "development" CACHE STRING "development or release")
set_property(CACHE NEMLO_BUILD_KIND PROPERTY STRINGS development release)
set(NEMLO_DEV_BACKEND "http://127.0.0.1:47800" CACHE STRING "development backend origin")
set(NEMLO_API_BASE_URL "${NEMLO_DEV_BACKEND}/api" CACHE STRING "backend API base URL")
set(NEMLO_WEB_BASE_URL "${NEMLO_DEV_BACKEND}" CACHE STRING "web site base URL")
set(NEMLO_FILES_BASE_URL "${NEMLO_DEV_BACKEND}/files" CACHE STRING "file storage base URL")
set(NEMLO_CRASH_ENDPOINT "${NEMLO_DEV_BACKEND}/crash" CACHE STRING "crash-report endpoint")
set(NEMLO_UPDATE_PUBLIC_KEY_FILE "${PROJECT_SOURCE_DIR}/tools/dev-update-key.pub" CACHE FILEPATH
    "minisign public key of the update feed")
set(NEMLO_URL_SCHEME "nemlo" CACHE STRING "deep-link URL scheme")
set(NEMLO_BUNDLE_ID "com.corvantel.nemlo" CACHE STRING "bundle identifier")
set(NEMLO_ZSTD_DICT_FILE "${PROJECT_SOURCE_DIR}/tools/dictionary/entries.zdict" CACHE FILEPATH
    "zstd dictionary for entry blobs")
set(NEMLO_DEV_KEY_FILE "${PROJECT_SOURCE_DIR}/tools/dev-key.txt")
set(NEMLO_KEY_FILE "" CACHE FILEPATH "file holding the 44-character database passphrase / payload key")

set(NEMLO_DEV_UPDATE_PUBLIC_KEY_FILE "${PROJECT_SOURCE_DIR}/tools/dev-update-key.pub")
set(NEMLO_WEB_DIST "${PROJECT_SOURCE_DIR}/apps/desktop/dist" CACHE PATH
    "built web interface to embed")

if(NEMLO_BUILD_KIND STREQUAL "release")
  include(release_guard)
  nemlo_refuse_development_settings()
  set(NEMLO_DEVELOPMENT_BUILD 0)
elseif(NEMLO_BUILD_KIND STREQUAL "development")
  if(NEMLO_KEY_FILE STREQUAL "")
    set(NEMLO_KEY_FILE "${NEMLO_DEV_KEY_FILE}" CACHE FILEPATH "" FORCE)
  endif()
  set(NEMLO_DEVELOPMENT_BUILD 1)
else()
  message(FATAL_ERROR "NEMLO_BUILD_KIND must be development or release, not '${NEMLO_BUILD_KIND}'")
endif()

# The key never appears in the header as text: it is stored XORed with a mask drawn at configure time
# and assembled only when a caller asks for it.
file(READ "${NEMLO_KEY_FILE}" key_text)
string(STRIP "${key_text}" key_text)
string(LENGTH "${key_text}" key_length)
if(NOT key_length EQUAL 44 OR NOT key_text MATCHES "^[A-Za-z0-9+/]+=?=?$")
  message(FATAL_ERROR "${NEMLO_KEY_FILE}: expected 44 characters of padded base64")
endif()
string(HEX "${key_text}" key_hex)
# Drawn once per build folder and kept in the cache, so that configuring again changes nothing and
# does not recompile or relink what depends on the header.
if(NOT NEMLO_KEY_MASK_HEX)
  string(RANDOM LENGTH 88 ALPHABET 0123456789abcdef mask_hex)
  set(NEMLO_KEY_MASK_HEX "${mask_hex}" CACHE INTERNAL "the build folder's key mask")
endif()
set(mask_hex "${NEMLO_KEY_MASK_HEX}")
set(NEMLO_KEY_MASKED "")
set(NEMLO_KEY_MASK "")
foreach(i RANGE 0 43)
  math(EXPR at "${i} * 2")
  string(SUBSTRING "${key_hex}" ${at} 2 key_byte)
  string(SUBSTRING "${mask_hex}" ${at} 2 mask_byte)
  math(EXPR masked "0x${key_byte} ^ 0x${mask_byte}" OUTPUT_FORMAT HEXADECIMAL)
  string(APPEND NEMLO_KEY_MASKED "${masked}, ")
  string(APPEND NEMLO_KEY_MASK "0x${mask_byte}, ")
endforeach()
unset(key_text)
unset(key_hex)

set(NEMLO_UPDATE_PUBLIC_KEY "")
if(EXISTS "${NEMLO_UPDATE_PUBLIC_KEY_FILE}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${NEMLO_UPDATE_PUBLIC_KEY_FILE}")
  file(STRINGS "${NEMLO_UPDATE_PUBLIC_KEY_FILE}" key_lines)
  list(GET key_lines -1 NEMLO_UPDATE_PUBLIC_KEY)
elseif(NEMLO_BUILD_KIND STREQUAL "release")
  message(FATAL_ERROR "a release build needs the update feed's public key file")
endif()

set(NEMLO_VERSION "${PROJECT_VERSION}")
set(NEMLO_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in"
               "${NEMLO_GENERATED_DIR}/nemlo/build_settings.h" @ONLY)
add_library(nemlo_settings INTERFACE)
target_include_directories(nemlo_settings INTERFACE "${NEMLO_GENERATED_DIR}")

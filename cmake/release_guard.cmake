# The release guard: a release build must carry nothing that belongs to development. Each check
# compares what the build is given with the development values by content, not by path, so a copy of
# a development file under another name is refused as well.
#
# nemlo_refuse_development_settings() reads the NEMLO_* settings of the calling scope and stops
# configuring with a message naming what was refused. It needs NEMLO_DEV_KEY_FILE,
# NEMLO_DEV_UPDATE_PUBLIC_KEY_FILE and NEMLO_WEB_DIST besides the settings themselves.

# The last line of a minisign public key file: the key itself (the first is a free comment).
function(nemlo_minisign_key_of file out)
  file(STRINGS "${file}" lines)
  list(LENGTH lines count)
  if(count EQUAL 0)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  list(GET lines -1 key)
  string(STRIP "${key}" key)
  set(${out} "${key}" PARENT_SCOPE)
endfunction()

function(nemlo_refuse_development_settings)
  if(NEMLO_KEY_FILE STREQUAL "" OR NOT EXISTS "${NEMLO_KEY_FILE}")
    message(FATAL_ERROR "a release build needs its own key file: -DNEMLO_KEY_FILE=/path/to/key")
  endif()
  file(READ "${NEMLO_KEY_FILE}" key)
  file(READ "${NEMLO_DEV_KEY_FILE}" dev_key)
  string(STRIP "${key}" key)
  string(STRIP "${dev_key}" dev_key)
  if(key STREQUAL dev_key)
    message(FATAL_ERROR "a release build refuses the development database key: "
                        "${NEMLO_KEY_FILE} holds it; name a key file of its own")
  endif()

  # Packages signed with the committed development key must never install into a release.
  if(NOT EXISTS "${NEMLO_UPDATE_PUBLIC_KEY_FILE}")
    message(FATAL_ERROR "a release build needs the update feed's public key file: "
                        "-DNEMLO_UPDATE_PUBLIC_KEY_FILE=/path/to/key.pub")
  endif()
  nemlo_minisign_key_of("${NEMLO_UPDATE_PUBLIC_KEY_FILE}" update_key)
  nemlo_minisign_key_of("${NEMLO_DEV_UPDATE_PUBLIC_KEY_FILE}" dev_update_key)
  if(update_key STREQUAL dev_update_key)
    message(FATAL_ERROR "a release build refuses the development update public key: "
                        "${NEMLO_UPDATE_PUBLIC_KEY_FILE} holds it; name the release's own key")
  endif()

  foreach(url NEMLO_API_BASE_URL NEMLO_WEB_BASE_URL NEMLO_FILES_BASE_URL NEMLO_CRASH_ENDPOINT)
    if(NOT ${url} MATCHES "^https://")
      message(FATAL_ERROR "a release build needs an https ${url}, not '${${url}}'")
    endif()
    if(${url} MATCHES "^https://(127\\.[0-9.]*|localhost|\\[::1\\])([:/]|$)")
      message(FATAL_ERROR "a release build refuses a development backend URL: "
                          "${url} is '${${url}}'")
    endif()
  endforeach()

  # An interface built for development names the loopback backend in its content security policy.
  set(page "${NEMLO_WEB_DIST}/index.html")
  if(EXISTS "${page}")
    file(READ "${page}" page_text)
    if(page_text MATCHES "https?://(127\\.[0-9.]*|localhost|\\[::1\\])[:/\"' ;]")
      message(FATAL_ERROR "a release build refuses an interface built for development: "
                          "${page} names a loopback origin (${CMAKE_MATCH_0}); build it with the "
                          "release URLs (NEMLO_DEV_BACKEND and friends for vite)")
    endif()
  endif()
endfunction()

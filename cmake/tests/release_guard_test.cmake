# Configures the project as a release build once for each way of slipping a development value in,
# and once properly: every slip is refused with a message naming it, the proper one configures.
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -P release_guard_test.cmake

cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/release-dist" "${WORK_DIR}/development-dist")

# Development values, copied under other names: the guard must look at contents, not paths.
file(COPY_FILE "${SOURCE_DIR}/tools/dev-key.txt" "${WORK_DIR}/copied-key.txt")
file(COPY_FILE "${SOURCE_DIR}/tools/dev-update-key.pub" "${WORK_DIR}/copied-update-key.pub")
file(WRITE "${WORK_DIR}/development-dist/index.html"
     "<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'self' "
     "http://127.0.0.1:47800; default-src 'none'\">")
# The release's own values.
file(WRITE "${WORK_DIR}/key.txt" "q5weshcx4sDW7iUQiqNg+hQbqUtYUntHymIgMQg1AxA=\n")
file(WRITE "${WORK_DIR}/update-key.pub"
     "untrusted comment: release key\nRWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3\n")
file(WRITE "${WORK_DIR}/release-dist/index.html"
     "<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'self' "
     "https://api.example.com; default-src 'none'\">")

set(proper
    -DNEMLO_KEY_FILE=${WORK_DIR}/key.txt
    -DNEMLO_UPDATE_PUBLIC_KEY_FILE=${WORK_DIR}/update-key.pub
    -DNEMLO_WEB_DIST=${WORK_DIR}/release-dist
    -DNEMLO_DEV_BACKEND=https://api.example.com)

# Each case: a name, the one setting that differs from the proper ones, and what the refusal says
# ("" when it must configure).
set(cases
    "proper||"
    "copied database key|-DNEMLO_KEY_FILE=${WORK_DIR}/copied-key.txt|refuses the development database key"
    "no key|-DNEMLO_KEY_FILE=|needs its own key file"
    "copied update key|-DNEMLO_UPDATE_PUBLIC_KEY_FILE=${WORK_DIR}/copied-update-key.pub|refuses the development update public key"
    "loopback API|-DNEMLO_API_BASE_URL=https://127.0.0.1:47800/api|refuses a development backend URL: NEMLO_API_BASE_URL"
    "localhost files|-DNEMLO_FILES_BASE_URL=https://localhost/files|refuses a development backend URL: NEMLO_FILES_BASE_URL"
    "plain http|-DNEMLO_WEB_BASE_URL=http://example.com|needs an https NEMLO_WEB_BASE_URL"
    "development interface|-DNEMLO_WEB_DIST=${WORK_DIR}/development-dist|refuses an interface built for development")

set(failures "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 changed)
  list(LENGTH parts count)
  set(expected "")
  if(count GREATER 2)
    list(GET parts 2 expected)
  endif()
  math(EXPR index "${index} + 1")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build-${index}" -G "${GENERATOR}"
            -DNEMLO_BUILD_KIND=release -DNEMLO_BUILD_TESTS=OFF -DNEMLO_BUILD_BENCH=OFF ${proper}
            ${changed}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  string(REGEX REPLACE "[ \t\r\n]+" " " errors "${errors}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      string(APPEND failures "\n${name}: expected to configure, failed: ${errors}")
    endif()
  elseif(result EQUAL 0)
    string(APPEND failures "\n${name}: configured, expected a refusal saying '${expected}'")
  else()
    string(FIND "${errors}" "${expected}" at)
    if(at EQUAL -1)
      string(APPEND failures "\n${name}: refused, but without '${expected}': ${errors}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")

if(failures)
  message(FATAL_ERROR "release guard:${failures}")
endif()
message(STATUS "release guard: 8 passed, 0 failed")

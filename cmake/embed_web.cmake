# Embeds the built web interface (apps/desktop/dist, made by `npm run build` there) in the program:
# the static library nemlo_web_assets holds every file compressed with zstd, with its content type,
# behind the lookup of nemlo/web_assets.h. The interface is built first: without it configuring
# fails and says how to build it, so that no program or test is built around a missing interface.
# The file list is globbed with CONFIGURE_DEPENDS, so a new interface build (new hashed names) is
# picked up by the next build.

# NEMLO_WEB_DIST (the folder embedded) is set with the build-time settings, whose release guard
# reads it.

function(nemlo_embed_web)
  set(module_dir "${PROJECT_SOURCE_DIR}/apps/desktop/backend/web_assets")
  set(out_dir "${PROJECT_BINARY_DIR}/generated/web_assets")
  file(MAKE_DIRECTORY "${out_dir}")

  add_executable(nemlo_embed_web_assets "${module_dir}/generator/embed_web_assets.cpp")
  target_link_libraries(nemlo_embed_web_assets PRIVATE PkgConfig::ZSTD)
  nemlo_warnings(nemlo_embed_web_assets)

  file(GLOB_RECURSE web_files CONFIGURE_DEPENDS "${NEMLO_WEB_DIST}/*")
  if(NOT web_files)
    message(FATAL_ERROR "the web interface is not built: ${NEMLO_WEB_DIST} holds no files. Build "
                        "it first (cd apps/desktop && npm ci && npm run build), then configure "
                        "again.")
  endif()
  set(web_root "${NEMLO_WEB_DIST}")
  set(placeholder 0)

  set(generated "${out_dir}/web_assets_data.cpp")
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND nemlo_embed_web_assets "${generated}" "${web_root}" ${placeholder} ${web_files}
    DEPENDS nemlo_embed_web_assets ${web_files}
    COMMENT "Embedding the web interface (${web_root})"
    VERBATIM)

  add_library(nemlo_web_assets STATIC "${module_dir}/src/web_assets.cpp" "${generated}")
  target_include_directories(nemlo_web_assets PUBLIC "${module_dir}/include"
                                              PRIVATE "${module_dir}/src")
  target_link_libraries(nemlo_web_assets PUBLIC common PRIVATE PkgConfig::ZSTD)
  nemlo_warnings(nemlo_web_assets)

  if(NEMLO_BUILD_TESTS)
    add_executable(nemlo_web_assets_tests "${module_dir}/tests/web_assets_test.cpp")
    target_link_libraries(nemlo_web_assets_tests PRIVATE nemlo_web_assets GTest::gmock_main)
    nemlo_warnings(nemlo_web_assets_tests)
    gtest_discover_tests(nemlo_web_assets_tests DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

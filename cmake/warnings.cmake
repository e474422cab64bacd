# Warnings are errors everywhere in our own code. Once optimising, g++ 12 reports
# -Wmaybe-uninitialized, -Wrestrict, -Wnull-dereference, -Warray-bounds and the -Wstringop family
# inside libstdc++'s own variant, optional, string and vector code, where nothing is wrong; those stay
# off so that optimised builds judge our code alone (the sanitizer run checks bounds for real).
function(nemlo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wimplicit-fallthrough -Wno-maybe-uninitialized -Wno-restrict -Wno-array-bounds
    -Wno-stringop-overflow -Wno-stringop-overread -Werror)
endfunction()

if(NEMLO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# Writes the bytes of INPUT into OUTPUT as the definition of zari::dict::embedded_entries_zdict.
# A missing INPUT gives an empty array, so that a first build can train the dictionary.
if(EXISTS "${INPUT}")
  file(READ "${INPUT}" hex HEX)
else()
  set(hex "")
endif()
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.\n"
"#include \"zari/dict/embedded_dictionary.h\"\n\n"
"namespace zari::dict {\nnamespace {\n"
"alignas(8) const unsigned char kBytes[${size} + 1] = {\n${bytes}0};\n"
"}  // namespace\n\n"
"std::span<const unsigned char> embedded_entries_zdict() { return {kBytes, ${size}}; }\n\n"
"}  // namespace zari::dict\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

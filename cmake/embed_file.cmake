# Writes a C++ source that holds a file's bytes as an array.
#   cmake -DINPUT=<file> -DOUTPUT=<source.cpp> -DNAME=<identifier> -P embed_file.cmake
# The source defines vantoril::embedded::<NAME> and <NAME>_size.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${input_name} by embed_file.cmake; do not edit.
#include <cstddef>

namespace vantoril::embedded {
extern const unsigned char ${NAME}[] = {
${bytes}
};
extern const std::size_t ${NAME}_size = ${size};
}  // namespace vantoril::embedded
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

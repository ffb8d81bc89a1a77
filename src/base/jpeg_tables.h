#pragma once

#include <cstdint>
#include <span>

namespace vantoril::base {

enum class JpegHuffmanTables {
    fit,
    // A table holds more than 256 codes: the system's stb_image writes past
    // its tables for one.
    too_many_codes,
    // A table runs past the end of its segment: the decoder fails without
    // saying why.
    past_segment,
    // A scan names a table no segment before it defined: the system's
    // stb_image decodes with a table it never filled.
    undefined_table,
};

// The Huffman tables a JPEG defines, checked before it is decoded, up to the
// first that is wrong (where the decoder stops). Segments are walked as the
// decoder walks them: by length, skipping entropy-coded data after a scan
// header. Bytes that are not a JPEG fit.
JpegHuffmanTables check_jpeg_huffman_tables(std::span<const std::uint8_t> bytes);

// Whether no table of the JPEG holds more than 256 codes and every scan's
// tables are defined (what the decoder does not check itself).
bool jpeg_huffman_tables_fit(std::span<const std::uint8_t> bytes);

}  // namespace vantoril::base

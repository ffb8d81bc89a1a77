#pragma once

#include <cstdint>
#include <span>

namespace vantoril::base {

// Whether every Huffman table a JPEG defines holds at most 256 codes. The
// system's stb_image writes past its tables for one that holds more, so a
// JPEG is checked before it is decoded. Segments are walked as the decoder
// walks them: by length, skipping entropy-coded data after a scan header.
bool jpeg_huffman_tables_fit(std::span<const std::uint8_t> bytes);

}  // namespace vantoril::base

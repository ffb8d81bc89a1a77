#include "base/jpeg_tables.h"

#include <cstddef>

namespace vantoril::base {

JpegHuffmanTables check_jpeg_huffman_tables(std::span<const std::uint8_t> bytes) {
    const std::size_t size = bytes.size();
    if (size < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return JpegHuffmanTables::fit;  // not a JPEG
    // Past the end the decoder reads zeros; so does this walk.
    auto at = [&](std::size_t i) -> std::uint8_t { return i < size ? bytes[i] : 0; };
    std::size_t i = 2;
    while (i < size) {
        if (at(i) != 0xFF) {
            ++i;  // entropy-coded data or padding
            continue;
        }
        std::size_t m = i + 1;
        while (m < size && at(m) == 0xFF) ++m;  // fill bytes
        if (m >= size) break;
        const std::uint8_t marker = at(m);
        i = m + 1;
        // Stuffed zero, restart markers, start and end of image have no length.
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD9) || marker == 0x01) continue;
        const std::size_t length = std::size_t(at(i)) << 8 | at(i + 1);
        if (marker == 0xC4) {
            // Tables follow one another until the segment's length is used.
            long left = static_cast<long>(length) - 2;
            std::size_t p = i + 2;
            while (left > 0) {
                unsigned codes = 0;
                for (std::size_t k = 0; k < 16; ++k) codes += at(p + 1 + k);
                if (codes > 256) return JpegHuffmanTables::too_many_codes;
                if (left < 17 + static_cast<long>(codes)) return JpegHuffmanTables::past_segment;
                p += 17 + codes;
                left -= 17 + static_cast<long>(codes);
            }
        }
        if (length < 2) return JpegHuffmanTables::fit;  // the decoder refuses it
        i += length;
    }
    return JpegHuffmanTables::fit;
}

bool jpeg_huffman_tables_fit(std::span<const std::uint8_t> bytes) {
    return check_jpeg_huffman_tables(bytes) != JpegHuffmanTables::too_many_codes;
}

}  // namespace vantoril::base

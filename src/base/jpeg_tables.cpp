#include "base/jpeg_tables.h"

#include <cstddef>

namespace vantoril::base {

JpegHuffmanTables check_jpeg_huffman_tables(std::span<const std::uint8_t> bytes) {
    const std::size_t size = bytes.size();
    if (size < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return JpegHuffmanTables::fit;  // not a JPEG
    // Past the end the decoder reads zeros; so does this walk.
    auto at = [&](std::size_t i) -> std::uint8_t { return i < size ? bytes[i] : 0; };
    // Tables defined so far, by class (DC, AC) and id; whether frames are progressive.
    bool defined[2][4] = {};
    bool progressive = false;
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
                const std::uint8_t kind = at(p);
                if ((kind >> 4) <= 1 && (kind & 15) <= 3) defined[kind >> 4][kind & 15] = true;
                p += 17 + codes;
                left -= 17 + static_cast<long>(codes);
            }
        }
        if (marker == 0xC2) progressive = true;
        if (marker == 0xDA) {
            // The tables each component of the scan decodes with: a baseline
            // scan both, a progressive one its DC table in a first DC scan and
            // its AC table in an AC scan.
            const std::size_t components = at(i + 2);
            const std::size_t spectral = i + 3 + 2 * components;
            const bool dc_scan = at(spectral) == 0, first = (at(spectral + 2) >> 4) == 0;
            const bool uses_dc = !progressive || (dc_scan && first), uses_ac = !progressive || !dc_scan;
            for (std::size_t c = 0; c < components; ++c) {
                const std::uint8_t tables = at(i + 4 + 2 * c);
                const unsigned dc = tables >> 4, ac = tables & 15;
                if ((uses_dc && dc <= 3 && !defined[0][dc]) || (uses_ac && ac <= 3 && !defined[1][ac]))
                    return JpegHuffmanTables::undefined_table;
            }
        }
        if (length < 2) return JpegHuffmanTables::fit;  // the decoder refuses it
        i += length;
    }
    return JpegHuffmanTables::fit;
}

bool jpeg_huffman_tables_fit(std::span<const std::uint8_t> bytes) {
    const JpegHuffmanTables found = check_jpeg_huffman_tables(bytes);
    return found != JpegHuffmanTables::too_many_codes && found != JpegHuffmanTables::undefined_table;
}

}  // namespace vantoril::base

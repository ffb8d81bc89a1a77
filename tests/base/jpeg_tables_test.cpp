#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/jpeg_tables.h"

namespace vantoril::base {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes segment(std::uint8_t marker, const Bytes& body) {
    Bytes out{0xFF, marker, static_cast<std::uint8_t>((body.size() + 2) >> 8),
              static_cast<std::uint8_t>((body.size() + 2) & 0xFF)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes jpeg(std::initializer_list<Bytes> parts) {
    Bytes out{0xFF, 0xD8};
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

Bytes dht(std::initializer_list<unsigned> tables) {
    Bytes body;
    for (unsigned codes : tables) {
        Bytes t{0x10};
        unsigned left = codes;
        for (int k = 0; k < 16; ++k) {
            const unsigned here = left > 255 ? 255 : left;
            t.push_back(static_cast<std::uint8_t>(here));
            left -= here;
        }
        t.resize(t.size() + codes, 0x01);
        body.insert(body.end(), t.begin(), t.end());
    }
    return segment(0xC4, body);
}

TEST(JpegTables, TablesOverTwoHundredFiftySixCodesAreRefused) {
    // APP1 whose payload looks like a table of 300 codes: skipped by length.
    Bytes fake_app = segment(0xE1, dht({300}));
    // Entropy data after a scan header, with a stuffed 0xFF and a restart marker.
    Bytes scan = segment(0xDA, {0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    for (std::uint8_t b : {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56}) scan.push_back(b);
    struct Case {
        const char* name;
        Bytes bytes;
        bool fits;
    };
    const Case cases[] = {
        {"one full table", jpeg({dht({256})}), true},
        {"one table too many", jpeg({dht({257})}), false},
        {"second table of a segment", jpeg({dht({12, 4000})}), false},
        {"table look-alike inside another segment", jpeg({fake_app, dht({162})}), true},
        {"table after a scan", jpeg({dht({12}), scan, dht({300})}), false},
        {"fill bytes before a marker", [] {
             Bytes b = jpeg({dht({257})});
             b.insert(b.begin() + 2, {0xFF, 0xFF});
             return b;
         }(),
         false},
        {"cut off inside a table", [] {
             Bytes b = jpeg({dht({300})});
             b.resize(8);
             return b;
         }(),
         true},
        {"not a JPEG", Bytes{0x89, 'P', 'N', 'G', 0xFF, 0xC4, 0x00, 0x13}, true},
        {"empty", Bytes{}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(jpeg_huffman_tables_fit(c.bytes), c.fits) << c.name;
}

// The decoder stops at a table that runs past its segment, without saying why.
TEST(JpegTables, ATableLongerThanItsSegmentIsNamed) {
    const auto shortened = [](Bytes segment_bytes, unsigned by) {
        segment_bytes[3] = static_cast<std::uint8_t>(segment_bytes[3] - by);
        return segment_bytes;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        JpegHuffmanTables check;
    };
    const Case cases[] = {
        {"two whole tables", jpeg({dht({12, 162})}), JpegHuffmanTables::fit},
        {"one code short", jpeg({shortened(dht({12}), 1)}), JpegHuffmanTables::past_segment},
        {"second table short", jpeg({shortened(dht({12, 162}), 5)}), JpegHuffmanTables::past_segment},
        {"room for the counts only", jpeg({shortened(dht({12}), 12)}), JpegHuffmanTables::past_segment},
        {"too many codes first", jpeg({shortened(dht({300}), 1)}), JpegHuffmanTables::too_many_codes},
        {"the first wrong table answers", jpeg({shortened(dht({12}), 1), dht({300})}), JpegHuffmanTables::past_segment},
        {"not a JPEG", Bytes{0x89, 'P', 'N', 'G'}, JpegHuffmanTables::fit},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_jpeg_huffman_tables(c.bytes), c.check) << c.name;
        EXPECT_EQ(jpeg_huffman_tables_fit(c.bytes), c.check != JpegHuffmanTables::too_many_codes) << c.name;
    }
}

}  // namespace
}  // namespace vantoril::base

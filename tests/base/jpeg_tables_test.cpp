/*
 * Builds small JPEG byte strings by hand and checks what the Huffman table checker says about
 * them. The helpers nest: dht makes a table segment through segment, and jpeg puts the start and
 * end markers around a list of segments. Each test is a table of named cases run through one loop.
 * check_jpeg_huffman_tables names the first problem, while jpeg_huffman_tables_fit reduces it to a
 * bool that stays true for past_segment and turns false for too_many_codes and undefined_table.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/jpeg_tables.h"
#include "support/files.h"

namespace vantoril::base {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The length field is big-endian and counts its own two bytes but not the marker. A body of 29
// bytes gives 31, written 0x00 0x1F. A body over 65533 bytes would not fit the field.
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

// Tables of `kind` (class << 4 | id; AC table 0 unless named).
Bytes dht(std::initializer_list<unsigned> tables, std::uint8_t kind = 0x10) {
    Bytes body;
    // Several tables share one segment, each taking 1 + 16 + codes bytes, so the checker must step
    // from one to the next by its code count.
    for (unsigned codes : tables) {
        Bytes t{kind};
        unsigned left = codes;
        // Spreads the codes over the 16 one-byte counts, filling the short lengths first: 300
        // becomes 255, 45 and fourteen zeros. Sixteen counts of 255 hold at most 4080 codes, which
        // leaves room for the 4000 used below.
        for (int k = 0; k < 16; ++k) {
            const unsigned here = left > 255 ? 255 : left;
            t.push_back(static_cast<std::uint8_t>(here));
            left -= here;
        }
        // One symbol byte follows for each code. The value is the same throughout, as the cases
        // turn on how many codes there are.
        t.resize(t.size() + codes, 0x01);
        body.insert(body.end(), t.begin(), t.end());
    }
    return segment(0xC4, body);
}

TEST(JpegTables, TablesOverTwoHundredFiftySixCodesAreRefused) {
    // APP1 whose payload looks like a table of 300 codes: skipped by length.
    Bytes fake_app = segment(0xE1, dht({300}));
    // Entropy data after a scan header, with a stuffed 0xFF and a restart marker;
    // its DC table defined first.
    Bytes scan = dht({12}, 0x00);
    // One component using DC and AC table 0, over coefficients 0 to 63.
    const Bytes header = segment(0xDA, {0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    scan.insert(scan.end(), header.begin(), header.end());
    // Neither the pair FF 00 nor the restart marker FF D0 ends the scan data, so the checker has
    // to read past both to reach the oversized table that follows in its case.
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
             // Goes in right after the two-byte start marker, so the table marker is preceded by
             // FF FF and must still be recognised.
             b.insert(b.begin() + 2, {0xFF, 0xFF});
             return b;
         }(),
         false},
        {"cut off inside a table", [] {
             Bytes b = jpeg({dht({300})});
             // Eight bytes are the start marker, the table marker, the length, the kind byte and
             // the first count. The other counts are gone, so no total over 256 can be shown and
             // the input is accepted.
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
        // Lowers the stated length but leaves the bytes in place, so the table's last bytes lie
        // outside its segment. Only the low byte changes, so `by` must not exceed it: 300 codes
        // give 319, or 0x013F, whose low byte 63 leaves room for the 1 taken off.
        segment_bytes[3] = static_cast<std::uint8_t>(segment_bytes[3] - by);
        return segment_bytes;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        JpegHuffmanTables check;
    };
    // Twelve codes make a length of 31, so taking off 12 leaves 19: the length field, the kind
    // byte and the 16 counts, with no symbols. A table that has too many codes and also overruns
    // reports too_many_codes, and between two bad segments the earlier one decides.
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
        // A table past its segment still counts as fitting here; the bool is false for too many
        // codes alone among these cases.
        EXPECT_EQ(jpeg_huffman_tables_fit(c.bytes), c.check != JpegHuffmanTables::too_many_codes) << c.name;
    }
}

// A scan decodes with tables that segments before it defined; the decoder
// does not check that, and reads a table it never filled.
TEST(JpegTables, AScanWithATableNoSegmentDefinedIsRefused) {
    // An 8-bit frame of 5 by 5 pixels with one component. The marker chooses the mode: 0xC0 is
    // baseline and 0xC2 progressive, which decides the tables a scan needs.
    const auto sof = [](std::uint8_t marker) { return segment(marker, {0x08, 0x00, 0x05, 0x00, 0x05, 0x01, 0x01, 0x11, 0x00}); };
    // One component with DC table `dc` and AC table `ac`; spectral start, end and approximation.
    const auto sos = [](std::uint8_t dc, std::uint8_t ac, std::uint8_t ss, std::uint8_t se, std::uint8_t a) {
        return segment(0xDA, {0x01, 0x01, static_cast<std::uint8_t>(dc << 4 | ac), ss, se, a});
    };
    // The low half of the kind byte is the table id, so ac2 fills AC table 2 and leaves AC table 0
    // undefined.
    const Bytes dc0 = dht({12}, 0x00), ac0 = dht({12}, 0x10), ac2 = dht({12}, 0x12);
    struct Case {
        const char* name;
        Bytes bytes;
        JpegHuffmanTables check;
    };
    // A baseline scan needs both of its tables. A progressive scan starting at coefficient 0 needs
    // no AC table, and one over 1 to 63 needs no DC table. The approximation byte 0x10 marks a DC
    // refinement, which reads plain bits and so needs no table at all.
    const Case cases[] = {
        {"baseline, both defined", jpeg({sof(0xC0), dc0, ac0, sos(0, 0, 0, 63, 0)}), JpegHuffmanTables::fit},
        {"baseline, another AC table defined", jpeg({sof(0xC0), dc0, ac2, sos(0, 0, 0, 63, 0)}),
         JpegHuffmanTables::undefined_table},
        {"baseline, no DC table", jpeg({sof(0xC0), ac0, sos(0, 0, 0, 63, 0)}), JpegHuffmanTables::undefined_table},
        {"defined only after the scan", jpeg({sof(0xC0), dc0, sos(0, 0, 0, 63, 0), ac0}),
         JpegHuffmanTables::undefined_table},
        {"AC table 2 named and defined", jpeg({sof(0xC0), dc0, ac2, sos(0, 2, 0, 63, 0)}), JpegHuffmanTables::fit},
        {"progressive first DC scan, DC only", jpeg({sof(0xC2), dc0, sos(0, 0, 0, 0, 0)}), JpegHuffmanTables::fit},
        {"progressive DC refinement, no tables", jpeg({sof(0xC2), sos(0, 0, 0, 0, 0x10)}), JpegHuffmanTables::fit},
        {"progressive AC scan without its table", jpeg({sof(0xC2), dc0, sos(0, 0, 1, 63, 0)}),
         JpegHuffmanTables::undefined_table},
        {"progressive AC scan, AC only", jpeg({sof(0xC2), ac0, sos(0, 0, 1, 63, 0)}), JpegHuffmanTables::fit},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_jpeg_huffman_tables(c.bytes), c.check) << c.name;
        EXPECT_EQ(jpeg_huffman_tables_fit(c.bytes), c.check == JpegHuffmanTables::fit) << c.name;
    }
    // Real photographs fit; the fuzz input whose scan names AC table 0 where
    // only tables 1 and 2 were defined does not.
    const std::string corpus = std::string(VANTORIL_SOURCE_DIR) + "/fuzz/corpus/images/";
    for (const auto& [file, check] : {std::pair{"photo.jpg", JpegHuffmanTables::fit},
                                      {"rotated.jpg", JpegHuffmanTables::fit},
                                      {"scan-with-an-undefined-ac-table.jpg", JpegHuffmanTables::undefined_table}}) {
        const std::string text = vantoril::test::read_file(corpus + file);
        // Empty bytes count as fitting in the first test, so without this an empty photo could
        // pass unnoticed.
        ASSERT_FALSE(text.empty()) << file;
        const Bytes bytes(text.begin(), text.end());
        EXPECT_EQ(check_jpeg_huffman_tables(bytes), check) << file;
    }
}

}  // namespace
}  // namespace vantoril::base

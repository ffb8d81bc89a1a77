/*
 * Builds PNG byte strings by hand and checks two functions: one reads the size from the leading
 * IHDR chunk, the other drops empty IDAT chunks standing before the first IDAT with data. The
 * builders nest, from be32 through chunk to header, with kSignature in front. In the second test
 * nullopt means there is nothing to change, which also covers input that is not a PNG.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "base/png_chunks.h"

namespace vantoril::base {
namespace {

const std::string kSignature = "\x89PNG\r\n\x1a\n";

// PNG numbers are big-endian: 30000 becomes 00 00 75 30.
std::string be32(std::uint32_t v) {
    std::string s;
    for (int shift : {24, 16, 8, 0}) s += static_cast<char>((v >> shift) & 0xFF);
    return s;
}

// A chunk with a checksum of zeros, which the decoder does not check.
std::string chunk(const std::string& type, const std::string& body = "") {
    return be32(static_cast<std::uint32_t>(body.size())) + type + body + std::string(4, '\0');
}

// Four bytes of width, four of height and five more make the 13 that an IHDR body must have.
std::string header(std::uint32_t w, std::uint32_t h) { return chunk("IHDR", be32(w) + be32(h) + std::string(5, '\0')); }

// The span points into the string, so the string must outlive it.
std::span<const std::uint8_t> span_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(PngChunks, TheHeaderGivesTheSize) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    };
    // The height ends at byte 24 (8 signature, 4 length, 4 type, 4 width, 4 height), so 23 bytes
    // lose its last byte. The tEXt body is also 13 bytes long, which leaves the type alone to tell
    // it from a header.
    const Case cases[] = {
        {"header", kSignature + header(30000, 7), std::pair<std::uint32_t, std::uint32_t>{30000, 7}},
        {"largest", kSignature + header(0xFFFFFFFF, 1), std::pair<std::uint32_t, std::uint32_t>{0xFFFFFFFF, 1}},
        {"cut in the height", (kSignature + header(1, 1)).substr(0, 23), std::nullopt},
        {"another chunk first", kSignature + chunk("tEXt", std::string(13, 'a')) + header(1, 1), std::nullopt},
        {"header of another length", kSignature + chunk("IHDR", std::string(12, '\0')), std::nullopt},
        {"no signature", "GIF89a" + header(1, 1), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto size = png_header_size(span_of(c.bytes));
        // Stops on a mismatch, because the lines below read both optionals.
        ASSERT_EQ(size.has_value(), c.size.has_value()) << c.name;
        if (!size) continue;
        EXPECT_EQ(size->width, c.size->first) << c.name;
        EXPECT_EQ(size->height, c.size->second) << c.name;
    }
}

TEST(PngChunks, EmptyDataChunksBeforeTheFirstDataAreLeftOut) {
    const std::string start = kSignature + header(1, 1);
    const std::string empty = chunk("IDAT");
    const std::string data = chunk("IDAT", "xyz");
    const std::string text = chunk("tEXt", "k");
    const std::string end = chunk("IEND");
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> cleaned;
    };
    // An empty chunk is removed even when the input ends before its checksum: the first 8 bytes
    // are just length and type. The cut tEXt chunk claims 100 bytes and has 2, and nothing is
    // changed.
    const Case cases[] = {
        {"none empty", start + data + end, std::nullopt},
        {"one empty first", start + empty + data + end, start + data + end},
        {"empty ones around another chunk", start + empty + text + empty + data + end, start + text + data + end},
        {"empty after the data stays", start + data + empty + end, std::nullopt},
        {"only an empty one", start + empty + end, start + end},
        {"empty one at the very end", start + empty, start},
        {"empty one without its checksum", start + empty.substr(0, 8), start},
        {"cut chunk before", start + be32(100) + "tEXt" + "ab", std::nullopt},
        {"not a PNG", "GIF89a" + empty, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(png_without_leading_empty_data(c.bytes), c.cleaned) << c.name;
}

}  // namespace
}  // namespace vantoril::base

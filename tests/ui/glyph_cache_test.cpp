/*
 * Checks the glyph cache against the installed fonts: which face serves a code point, when a glyph
 * is rendered or taken from the cache, and what happens once the texture is full. A lookup returns
 * a rectangle in the texture, and ink_of reads that rectangle back, so the tests judge painted
 * texels as well as reported flags. The counters rendered, clears and generation tell a cache hit
 * from new work. The last two tests call plain functions and need no cache.
 */
#include "ui/glyph_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace vantoril::ui {
namespace {

// The summed coverage of a glyph's texels, and how many of them are coloured
// (not grey).
struct Ink {
    long coverage = 0;
    int coloured = 0;
};
Ink ink_of(const GlyphCache& cache, const CachedGlyph& glyph) {
    Ink ink;
    for (int y = glyph.y; y < glyph.y + glyph.height; ++y) {
        for (int x = glyph.x; x < glyph.x + glyph.width; ++x) {
            // Texels lie row by row, four bytes each: the texel at x 3, y 2 starts at byte (2 *
            // kTextureSide + 3) * 4.
            const std::uint8_t* p = &cache.pixels()[(static_cast<std::size_t>(y) * GlyphCache::kTextureSide + x) * 4];
            ink.coverage += p[3];
            const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
            // A solid texel of 255, 200, 40 has a spread of 215 and counts; white has a spread of
            // 0 and does not. The alpha limit keeps faint edge texels out of the count.
            ink.coloured += p[3] > 128 && spread > 60;
        }
    }
    return ink;
}

TEST(GlyphCacheTest, FindsAFontForEachCodePointOrNone) {
    struct Case {
        char32_t code_point;
        bool found;
        bool colour;
        std::string font;  // part of the font file's name
    };
    const Case cases[] = {
        {U'漢', true, false, "NotoSansCJK"},
        {U'か', true, false, "NotoSansCJK"},
        {U'🙂', true, true, "NotoColorEmoji"},
        {U'🚀', true, true, "NotoColorEmoji"},
        {0x0301, true, false, "Mono"},  // combining acute, from a monospace face (DejaVu or Noto)
        {0x0378, false, false, ""},               // unassigned: no font has it
        {0x10FFFD, false, false, ""},             // private use, plane 16
    };
    GlyphCache cache;
    for (const Case& c : cases) {
        const CachedGlyph glyph = cache.glyph(c.code_point, 14.0f);
        EXPECT_EQ(glyph.found, c.found) << std::hex << static_cast<unsigned>(c.code_point);
        EXPECT_EQ(glyph.colour, c.colour) << std::hex << static_cast<unsigned>(c.code_point);
        const std::string file = cache.font_file(c.code_point);
        if (c.font.empty()) EXPECT_EQ(file, "");
        else EXPECT_NE(file.find(c.font), std::string::npos) << file;
        if (!c.found) continue;
        const Ink ink = ink_of(cache, glyph);
        EXPECT_GT(ink.coverage, 255 * 2) << std::hex << static_cast<unsigned>(c.code_point) << " has no ink";
        if (c.colour) EXPECT_GT(ink.coloured, 10) << "colour bitmap drawn grey";
        else EXPECT_EQ(ink.coloured, 0) << "outline glyph tinted";
    }
}

TEST(GlyphCacheTest, ALookupRendersOncePerCodePointSizeAndStyle) {
    GlyphCache cache;
    const CachedGlyph first = cache.glyph(U'字', 14.0f);
    ASSERT_EQ(cache.rendered(), 1u);
    const std::uint64_t generation = cache.generation();
    const CachedGlyph again = cache.glyph(U'字', 14.0f);
    EXPECT_EQ(cache.rendered(), 1u) << "a cached glyph is rendered again";
    EXPECT_EQ(cache.generation(), generation);
    EXPECT_EQ(std::make_pair(again.x, again.y), std::make_pair(first.x, first.y));

    // Another size and the bold style are glyphs of their own; bold has more ink.
    const CachedGlyph larger = cache.glyph(U'字', 20.0f);
    const CachedGlyph bold = cache.glyph(U'字', 14.0f, {.bold = true});
    // Three renders in all: regular at 14, regular at 20 and bold at 14. The repeated lookup above
    // added none.
    EXPECT_EQ(cache.rendered(), 3u);
    EXPECT_GT(larger.height, first.height);
    EXPECT_GT(ink_of(cache, bold).coverage, ink_of(cache, first).coverage);
    // A colour bitmap is scaled to 1.3 em.
    EXPECT_EQ(cache.glyph(U'🙂', 13.0f).height, 17);

    // A code point no font has is remembered as such.
    EXPECT_FALSE(cache.glyph(0x0378, 14.0f).found);
    // Counted after the first miss, so whatever that one cost is left out and just the repeat has
    // to be free.
    const std::size_t rendered = cache.rendered();
    EXPECT_FALSE(cache.glyph(0x0378, 14.0f).found);
    EXPECT_EQ(cache.rendered(), rendered);
}

TEST(GlyphCacheTest, AFullTextureIsClearedAndItsGlyphsRenderedAgain) {
    GlyphCache cache;
    const CachedGlyph first = cache.glyph(0x4E00, 60.0f);
    ASSERT_TRUE(first.found);
    char32_t c = 0x4E01;
    // The step runs before the condition is tested again, so when the loop ends on a clear, the
    // glyph that caused it is c - 1. The limit of 2000 code points ends the loop if no clear
    // comes.
    for (; cache.clears() == 0 && c < 0x4E00 + 2000; ++c) ASSERT_TRUE(cache.glyph(c, 60.0f).found);
    ASSERT_EQ(cache.clears(), 1u) << "the texture never filled";
    // Glyphs stay apart on their shelves: the last one placed lies inside the texture.
    const CachedGlyph last = cache.glyph(c - 1, 60.0f);
    EXPECT_LE(last.y + last.height, GlyphCache::kTextureSide);
    const std::size_t rendered = cache.rendered();
    cache.glyph(0x4E00, 60.0f);
    // The count must grow by one because 0x4E00 was placed before the clear. An entry that
    // outlived its texels would be a hit here and point at another glyph's pixels.
    EXPECT_EQ(cache.rendered(), rendered + 1) << "a glyph whose texels were cleared is drawn from them";
}

TEST(GlyphCacheTest, MissingGlyphBoxIsInsideItsCell) {
    // The second cell lies away from the origin, so a box worked out from the cell's size alone
    // would fall outside it.
    for (const Rect cell : {Rect{0, 0, 8, 17}, Rect{40, 34, 56, 51}}) {
        const Rect box = missing_glyph_box(cell);
        EXPECT_GT(box.left, cell.left);
        EXPECT_GT(box.top, cell.top);
        EXPECT_LT(box.right, cell.right);
        EXPECT_LT(box.bottom, cell.bottom);
        // For the cell 8 wide the box must be narrower than 8 and at least 6 wide.
        EXPECT_GE(box.width(), cell.width() - 2) << "the box fills its cell's width";
        EXPECT_GE(box.height(), cell.height() - 4);
    }
}

TEST(GlyphCacheTest, CanonicalCompositions) {
    struct Case {
        char32_t base, mark;
        std::optional<char32_t> composed;
    };
    const Case cases[] = {
        {U'e', 0x0301, U'é'}, {U'a', 0x0308, U'ä'}, {U'n', 0x0303, U'ñ'}, {U'C', 0x0327, U'Ç'},
        {U'ê', 0x0301, 0x1EBF},  // a composed letter composes further
        {U'A', 0x030A, U'Å'},  {U'q', 0x0301, std::nullopt}, {U'e', U'x', std::nullopt},
        {U'漢', 0x0301, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compose_canonical(c.base, c.mark), c.composed)
            << std::hex << static_cast<unsigned>(c.base) << " " << static_cast<unsigned>(c.mark);
    }
}

}  // namespace
}  // namespace vantoril::ui

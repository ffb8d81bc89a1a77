#pragma once
// Text layout: sections with their own font, colour and underline; wrapping
// at word boundaries; a row limit with an overflow character; per-row starts.
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "ui/color.h"
#include "ui/fonts.h"
#include "ui/geometry.h"

struct ImDrawList;

namespace vantoril::ui {

struct TextSection {
    std::string text;  // UTF-8
    FontSpec font;
    Color32 color;
    bool underline = false;
};

struct LayoutJob {
    std::vector<TextSection> sections;
    float wrap_width = std::numeric_limits<float>::infinity();
    std::size_t max_rows = 0;         // 0: no limit
    std::string overflow = "\u2026";  // ends a row that was cut
};

struct Glyph {
    char32_t codepoint = 0;
    std::size_t section = 0;
    Vec2 position;  // top-left, relative to the galley
    float advance = 0.0f;
    float size = 0.0f;
};

struct TextRow {
    std::size_t char_start = 0;  // index (in characters) of the row's first character
    std::size_t byte_start = 0;  // the same position in bytes of the joined text
    float top = 0.0f;
    float height = 0.0f;
    float width = 0.0f;
    std::vector<Glyph> glyphs;
};

struct Galley {
    std::vector<TextSection> sections;
    std::vector<TextRow> rows;
    Vec2 size;
    bool elided = false;
    std::string visible_text() const;  // the rows' characters, rows joined by line feeds
};

struct UnderlineSegment {
    Vec2 from;
    Vec2 to;
    Color32 color;
};

Galley layout_text(const LayoutJob& job, const Fonts& fonts);

// Lines under the underlined sections, relative to the galley.
std::vector<UnderlineSegment> underline_segments(const Galley& galley);

void paint_galley(ImDrawList& painter, Vec2 origin, const Galley& galley, const Fonts& fonts);

}  // namespace vantoril::ui

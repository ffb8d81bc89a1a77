/*
 * Turns sections of UTF-8 text into rows of positioned glyphs, and paints them. Layout runs in
 * three passes: glyphs are placed from left to right and broken into rows, rows beyond the limit
 * are cut and the overflow text added, then each row gets its height and vertical position.
 * Underlining and painting read the finished galley, whose glyphs refer to their section by index,
 * so it carries its own copy of the sections. Paint with the fonts used for layout, since the
 * advances were measured with them.
 */
#include "ui/text_layout.h"

#include <imgui.h>

#include <algorithm>

#include "base/utf8.h"

namespace vantoril::ui {
namespace {

// The code point at `i`, which then moves past it; an invalid sequence reads as U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const base::DecodedCodePoint decoded = base::decode_utf8(s, i);
    i += decoded.length;
    return decoded.code_point;
}

// Bytes the code point takes in UTF-8: U+00E9 gives 2, U+20AC gives 3.
std::size_t utf8_length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

struct Item {
    Glyph glyph;
    std::size_t char_index;
    std::size_t byte_index;
};

float advance_of(const Fonts& fonts, const FontSpec& spec, char32_t cp) {
    ImFont* font = fonts.font(spec);
    if (!font) return 0.0f;
    // Measures the same U+FFFD that paint_galley draws for code points above 0xFFFF, so width and
    // picture agree.
    ImWchar c = cp > 0xFFFF ? static_cast<ImWchar>(0xFFFD) : static_cast<ImWchar>(cp);
    // Scales from the font's loaded size: an advance of 8 at size 16 becomes 6 at size 12.
    return font->GetCharAdvance(c) * (spec.size / font->FontSize);
}

// These are the places where a row may break. The no-break space U+00A0 is not among them, so it
// holds its neighbours together.
bool is_space(char32_t cp) { return cp == ' ' || cp == '\t' || cp == 0x3000 || (cp >= 0x2000 && cp <= 0x200A); }

// `row.height` holds the size of the row's section until the row is finished;
// it stands for an empty row.
void finish_row(TextRow& row, float top) {
    row.top = top;
    // A blank line keeps the height of its section's font; otherwise the largest glyph decides.
    float height = row.glyphs.empty() ? row.height : 0.0f;
    float width = 0.0f;
    for (const auto& g : row.glyphs) height = std::max(height, g.size);
    // Trailing spaces do not count toward the width.
    std::size_t end = row.glyphs.size();
    while (end > 0 && is_space(row.glyphs[end - 1].codepoint)) --end;
    // Ends as the right edge of the last glyph that is not a space, or 0 for a row of spaces.
    for (std::size_t k = 0; k < end; ++k) width = row.glyphs[k].position.x + row.glyphs[k].advance;
    row.height = height;
    row.width = width;
    // Aligns glyphs at the bottom of the row: in a row 20 high, a glyph of size 14 starts 6 below
    // the top.
    for (auto& g : row.glyphs) g.position.y = top + (height - g.size);
}

}  // namespace

std::string Galley::visible_text() const {
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r) out += '\n';
        for (const auto& g : rows[r].glyphs) base::append_utf8(out, g.codepoint);
    }
    return out;
}

Galley layout_text(const LayoutJob& job, const Fonts& fonts) {
    Galley galley;
    galley.sections = job.sections;
    // There is at least one row, even for an empty job.
    std::vector<TextRow> rows(1);
    rows.back().height = job.sections.empty() ? 0.0f : job.sections.front().font.size;
    float x = 0.0f;
    // Both count through the joined text of all sections, and are not reset at a section's start.
    std::size_t char_index = 0, byte_index = 0;
    std::size_t break_after = 0;  // glyph count of the current row up to its last space, 0 for none
    for (std::size_t s = 0; s < job.sections.size(); ++s) {
        const auto& section = job.sections[s];
        for (std::size_t i = 0; i < section.text.size();) {
            std::size_t start = i;
            char32_t cp = next_code_point(section.text, i);
            if (cp == '\n') {
                rows.emplace_back();
                rows.back().height = section.font.size;
                // The line feed becomes no glyph and belongs to no row: in "ab\ncd" the second row
                // starts at character 3.
                rows.back().char_start = char_index + 1;
                rows.back().byte_start = byte_index + (i - start);
                x = 0.0f;
                break_after = 0;
                ++char_index;
                byte_index += i - start;
                continue;
            }
            float advance = advance_of(fonts, section.font, cp);
            TextRow* row = &rows.back();
            // Spaces may hang past the edge without wrapping. An empty row takes any glyph, so
            // layout moves forward even when the width is smaller than one glyph.
            if (!row->glyphs.empty() && !is_space(cp) && x + advance > job.wrap_width) {
                // Wrap: at the last space when there is one, else before this glyph.
                std::size_t keep = break_after ? break_after : row->glyphs.size();
                // Take "ab cdef" with advances of 10 and a width of 50. At "e", x is 50 and 60 is
                // too wide, so three glyphs stay and "cd" moves down. The new row starts at
                // character 5 - 2 = 3, its glyphs shift left by 30, and "e" goes in at x = 20.
                TextRow next;
                next.glyphs.assign(row->glyphs.begin() + static_cast<std::ptrdiff_t>(keep), row->glyphs.end());
                std::size_t moved_chars = next.glyphs.size();
                std::size_t moved_bytes = 0;
                for (const auto& g : next.glyphs) moved_bytes += utf8_length(g.codepoint);
                row->glyphs.resize(keep);
                next.char_start = char_index - moved_chars;
                next.byte_start = byte_index - moved_bytes;
                float shift = next.glyphs.empty() ? 0.0f : next.glyphs.front().position.x;
                for (auto& g : next.glyphs) g.position.x -= shift;
                x = next.glyphs.empty() ? 0.0f : next.glyphs.back().position.x + next.glyphs.back().advance;
                rows.push_back(std::move(next));
                // push_back may have moved the rows, so the old pointer must not be used again.
                row = &rows.back();
                // The moved glyphs all came after the last space, so the new row has no break
                // point yet.
                break_after = 0;
            }
            Glyph glyph;
            glyph.codepoint = cp;
            glyph.section = s;
            glyph.position = {x, 0.0f};
            glyph.advance = advance;
            glyph.size = section.font.size;
            row->glyphs.push_back(glyph);
            x += advance;
            // The count includes the space itself, which therefore stays at the end of the upper
            // row when the text wraps.
            if (is_space(cp)) break_after = row->glyphs.size();
            ++char_index;
            byte_index += i - start;
        }
    }

    if (job.max_rows > 0 && rows.size() > job.max_rows) {
        rows.resize(job.max_rows);
        galley.elided = true;
        TextRow& last = rows.back();
        // The overflow text takes the font and colour of the last glyph before trimming, or of the
        // last section when the row is empty.
        std::size_t section = last.glyphs.empty() ? (job.sections.empty() ? 0 : job.sections.size() - 1)
                                                  : last.glyphs.back().section;
        FontSpec spec = job.sections.empty() ? FontSpec{} : job.sections[section].font;
        std::vector<char32_t> overflow;
        for (std::size_t i = 0; i < job.overflow.size();) overflow.push_back(next_code_point(job.overflow, i));
        float overflow_width = 0.0f;
        for (char32_t cp : overflow) overflow_width += advance_of(fonts, spec, cp);
        auto end_x = [&] {
            return last.glyphs.empty() ? 0.0f : last.glyphs.back().position.x + last.glyphs.back().advance;
        };
        // Makes room for the overflow text and drops spaces before it. With a width of 50 and
        // advances of 10, "abcde" ends at 50, so "e" goes and "abcd…" fits exactly. If the
        // overflow text alone is too wide, the row is emptied and it is added all the same.
        while (!last.glyphs.empty() && (end_x() + overflow_width > job.wrap_width || is_space(last.glyphs.back().codepoint)))
            last.glyphs.pop_back();
        float ox = end_x();
        for (char32_t cp : overflow) {
            Glyph g;
            g.codepoint = cp;
            g.section = section;
            g.position = {ox, 0.0f};
            g.advance = advance_of(fonts, spec, cp);
            g.size = spec.size;
            ox += g.advance;
            last.glyphs.push_back(g);
        }
    }

    float top = 0.0f, width = 0.0f;
    for (auto& row : rows) {
        // Has to come after the cut, so that the overflow glyphs count toward the row's width and
        // height.
        finish_row(row, top);
        top += row.height;
        width = std::max(width, row.width);
    }
    galley.rows = std::move(rows);
    galley.size = {width, top};
    return galley;
}

std::vector<UnderlineSegment> underline_segments(const Galley& galley) {
    std::vector<UnderlineSegment> out;
    for (const auto& row : galley.rows) {
        for (std::size_t k = 0; k < row.glyphs.size();) {
            const Glyph& first = row.glyphs[k];
            if (!galley.sections[first.section].underline) {
                ++k;
                continue;
            }
            // Extends the line over neighbouring glyphs of the same section, so a section wrapped
            // over two rows gets one segment in each.
            std::size_t j = k;
            while (j + 1 < row.glyphs.size() && row.glyphs[j + 1].section == first.section) ++j;
            const Glyph& last = row.glyphs[j];
            float y = first.position.y + first.size + 0.5f;
            out.push_back({{first.position.x, y}, {last.position.x + last.advance, y},
                           galley.sections[first.section].color});
            k = j + 1;
        }
    }
    return out;
}

void paint_galley(ImDrawList& painter, Vec2 origin, const Galley& galley, const Fonts& fonts) {
    for (const auto& row : galley.rows) {
        for (const auto& g : row.glyphs) {
            if (g.codepoint == ' ' || g.codepoint == '\t') continue;
            const auto& section = galley.sections[g.section];
            ImFont* font = fonts.font(section.font);
            // Matches advance_of, which gives such glyphs no width.
            if (!font) continue;
            ImWchar c = g.codepoint > 0xFFFF ? static_cast<ImWchar>(0xFFFD) : static_cast<ImWchar>(g.codepoint);
            font->RenderChar(&painter, g.size, ImVec2(origin.x + g.position.x, origin.y + g.position.y),
                             to_toolkit_color(section.color), c);
        }
    }
    for (const auto& line : underline_segments(galley))
        painter.AddLine(ImVec2(origin.x + line.from.x, origin.y + line.from.y),
                        ImVec2(origin.x + line.to.x, origin.y + line.to.y), to_toolkit_color(line.color), 1.0f);
}

}  // namespace vantoril::ui

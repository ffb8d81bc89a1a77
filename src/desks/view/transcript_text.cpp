/*
 * Builds the text layouts of a transcript, wraps row text into visual lines, measures glyphs and
 * handles the keys and focus it depends on. Drawing helpers turn UTF-8 into a layout job of
 * coloured sections and pass it to ui::layout_text with a font set. Wrapping records byte ranges
 * and character offsets, and the find highlighter needs those same character offsets to place its
 * matches. FontTranscriptText offers measuring and wrapping to the conversation code through its
 * interface. Focus and row ids are hashes built from a text, a console id and optionally a row id.
 */
#include "desks/view/transcript_text.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/text.h"
#include "base/utf8.h"
#include "conversation/console_display.h"
#include "ui/frame.h"
#include "ui/input_events.h"
#include "ui/palette.h"
#include "ui/widget_memory.h"

namespace vantoril::window::view {

namespace {

// One slot for the whole frame memory, so remembering a console replaces the one before it.
const std::uint32_t kActiveTranscriptSlot = ImHashStr("active-structured-transcript");

ui::Galley one_section(ui::Frame& frame, std::string_view text, ui::FontSpec font, ui::Color32 color) {
    ui::LayoutJob job;
    job.sections.push_back({std::string(text), font, color, false});
    return ui::layout_text(job, frame.fonts());
}

// Indexing the result counts characters, not bytes, which is what find matches are given in. The
// byte length is reserved because a text never has more code points than bytes.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const base::DecodedCodePoint cp = base::decode_utf8(text, at);
        out.push_back(cp.code_point);
        at += cp.length;
    }
    return out;
}

}  // namespace

// The text's hash seeds the hash of the console id's bytes, so the same text gives separate ids in
// separate consoles. The ImGui window plays no part, so the id can be computed outside the widget
// that uses it.
std::uint32_t console_widget_id(std::string_view text, std::uint64_t console_id) {
    return ImHashData(&console_id, sizeof console_id, ImHashStr(text.data(), text.size()));
}

std::uint32_t console_row_widget_id(std::string_view text, std::uint64_t console_id, std::string_view row_id) {
    return ImHashStr(row_id.data(), row_id.size(), console_widget_id(text, console_id));
}

ui::FontSpec font_of(conversation::RowFont font) {
    return {font.monospace ? ui::FontFamily::Monospace : ui::FontFamily::Proportional, font.size};
}

ui::Galley layout_author_initials(ui::Frame& frame, std::string_view name) {
    return one_section(frame, conversation::console_author_initials(name), {ui::FontFamily::Proportional, 10.0f},
                       ui::TEXT);
}

ui::Galley layout_row_label(ui::Frame& frame, std::string_view text) {
    return one_section(frame, text, {ui::FontFamily::Proportional, 13.5f}, ui::TEXT);
}

ui::Galley layout_truncated_chip(ui::Frame& frame, std::string_view text, ui::Color32 color, float max_width) {
    // No-break spaces: the chip is cut at any character, not at the last word.
    std::string chip;
    chip.reserve(text.size());
    for (const char c : text) {
        if (c == ' ') chip += "\u00A0";
        else chip += c;
    }
    ui::LayoutJob job;
    job.sections.push_back({std::move(chip), {ui::FontFamily::Proportional, 12.5f}, color, false});
    // A row squeezed to zero or negative width still gets a positive wrap width.
    job.wrap_width = std::max(max_width, 1.0f);
    job.max_rows = 1;
    return ui::layout_text(job, frame.fonts());
}

ui::Galley layout_prepared_job(ui::Frame& frame, const ui::LayoutJob& job) { return ui::layout_text(job, frame.fonts()); }

void append_find_span(ui::LayoutJob& job, const std::vector<char32_t>& line, std::uint64_t start, std::uint64_t end,
                      bool highlighted, ui::FontSpec font, ui::Color32 color) {
    // An end past the line is cut to its length, and an empty range then adds no section, so
    // callers may pass the gaps between matches unchecked.
    end = std::min<std::uint64_t>(end, line.size());
    if (start >= end) return;
    std::string text;
    for (std::uint64_t i = start; i < end; ++i) base::append_utf8(text, line[i]);
    job.sections.push_back({std::move(text), font, highlighted ? ui::ACCENT_CYAN : color, highlighted});
}

// With line_start 10, a 5-character line and matches (8,12) and (11,14), the ranges become [0,2)
// and [1,4). The first is highlighted, the second starts before the cursor at 2 and is skipped,
// and [2,5) follows as plain text.
ui::Galley layout_line_with_find_matches(ui::Frame& frame, std::string_view line, std::uint64_t line_start,
                                         const std::vector<std::pair<std::uint64_t, std::uint64_t>>& matches,
                                         ui::FontSpec font, ui::Color32 color) {
    const std::uint64_t length = base::utf8_char_count(line);
    // Ranges are half-open: a match ending exactly at line_start, or starting right after the last
    // character, does not touch the line.
    const bool overlaps = std::any_of(matches.begin(), matches.end(), [&](const auto& m) {
        return m.first < line_start + length && line_start < m.second;
    });
    if (!overlaps) return one_section(frame, line, font, color);
    const std::vector<char32_t> chars = code_points(line);
    ui::LayoutJob job;
    std::uint64_t cursor = 0;
    // Turns an offset in the row's text into one in this line, limited to 0..length. The
    // comparison comes first because the unsigned subtraction would wrap for a match that began on
    // an earlier line.
    auto clamp = [&](std::uint64_t at) { return at <= line_start ? 0 : std::min(at - line_start, length); };
    for (const auto& [from, to] : matches) {
        const std::uint64_t start = clamp(from), end = clamp(to);
        if (start < cursor || start >= end) continue;
        append_find_span(job, chars, cursor, start, false, font, color);
        append_find_span(job, chars, start, end, true, font, color);
        cursor = end;
    }
    append_find_span(job, chars, cursor, length, false, font, color);
    return ui::layout_text(job, frame.fonts());
}

// The advance is stored for the font's own size and scaled to the requested one: an advance of 10
// at size 20 becomes 5 at size 10. A missing font measures 0, and a code point above U+FFFF is
// measured as the replacement character.
float measure_glyph_width(const ui::Fonts& fonts, ui::FontSpec font, char32_t ch) {
    ImFont* f = fonts.font(font);
    if (!f || f->FontSize <= 0.0f) return 0.0f;
    const ImWchar c = ch > 0xFFFF ? static_cast<ImWchar>(0xFFFD) : static_cast<ImWchar>(ch);
    return f->GetCharAdvance(c) * (font.size / f->FontSize);
}

// At least 1 even when the font is missing, so the result can be used as a divisor.
float measure_m_glyph_width(const ui::Fonts& fonts, ui::FontSpec font) {
    return std::max(measure_glyph_width(fonts, font, U'M'), 1.0f);
}

// Both outputs are cleared first and stay the same length, entry i of each describing one visual
// line. "ab\ncd\n" at infinite width gives offsets 0 and 3 with byte ranges (0,2) and (3,5). Empty
// text gives one empty line at offset 0.
void wrap_text_lines_with_offsets(std::string_view text, float width, ui::FontSpec font, const ui::Fonts& fonts,
                                  std::vector<std::uint64_t>& offsets,
                                  std::vector<std::pair<std::size_t, std::size_t>>& lines) {
    offsets.clear();
    lines.clear();
    std::size_t begin = 0;
    std::uint64_t chars = 0;
    for (;;) {
        const std::size_t newline = text.find('\n', begin);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        // A final line feed ends the last line; it opens no empty one.
        if (newline == std::string_view::npos && begin == text.size() && !offsets.empty()) break;
        const std::string_view line = text.substr(begin, end - begin);
        // An infinite width means no wrapping, and an empty line has nothing to wrap, so both are
        // recorded without a layout.
        if (!std::isfinite(width) || line.empty()) {
            offsets.push_back(chars);
            lines.emplace_back(begin, end);
        } else {
            // One layout pass: the layout breaks inside a word only when the
            // word alone overflows a row, so no second pass that breaks
            // anywhere is needed to keep rows within the width.
            ui::LayoutJob job;
            job.sections.push_back({std::string(line), font, ui::TEXT, false});
            job.wrap_width = std::max(width, 1.0f);
            const ui::Galley galley = ui::layout_text(job, fonts);
            for (std::size_t r = 0; r < galley.rows.size(); ++r) {
                // A row runs up to the start of the next one, so the bytes at a wrap point stay
                // with the earlier row and none are lost between ranges. The layout saw only this
                // line, hence the added begin and chars.
                const std::size_t row_end = r + 1 < galley.rows.size() ? begin + galley.rows[r + 1].byte_start : end;
                offsets.push_back(chars + galley.rows[r].char_start);
                lines.emplace_back(begin + galley.rows[r].byte_start, row_end);
            }
        }
        if (newline == std::string_view::npos) break;
        // The extra one counts the line feed, which belongs to no range but does take up a
        // character offset.
        chars += base::utf8_char_count(line) + 1;
        begin = newline + 1;
    }
}

void wrap_console_text_with_fonts(const ui::Fonts& fonts, std::string_view text, float width, ui::FontSpec font,
                                  std::vector<std::uint64_t>& offsets,
                                  std::vector<std::pair<std::size_t, std::size_t>>& lines) {
    wrap_text_lines_with_offsets(text, width, font, fonts, offsets, lines);
}

float FontTranscriptText::glyph_width(conversation::RowFont font, char32_t ch) {
    return measure_glyph_width(fonts_, font_of(font), ch);
}

void FontTranscriptText::wrap(std::string_view text, float width, conversation::RowFont font,
                              conversation::RowLayoutCache& out) {
    wrap_console_text_with_fonts(fonts_, text, width, font_of(font), out.line_starts, out.line_bytes);
}

// The whole queue is searched for Enter before Space is tried. The taken flag limits removal to
// the first matching press, so a second press in the same frame stays queued.
bool consume_activation_keys(ui::Frame& frame) {
    for (const int wanted : {ui::key::ENTER, ui::key::SPACE}) {
        bool taken = false;
        frame.input().consume_if([&](const ui::InputEvent& event) {
            const auto* k = std::get_if<ui::KeyEvent>(&event);
            if (taken || !k || !k->pressed || k->key != wanted || (k->modifiers & ui::mods::CTRL) != 0) return false;
            taken = true;
            return true;
        });
        if (taken) return true;
    }
    return false;
}

bool scroll_input_this_frame(const ui::Frame& frame) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool moved = io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f;
    return io.MouseWheel != 0.0f || (frame.touching() && moved);
}

void remember_active_transcript(ui::Frame& frame, std::uint64_t console_id) {
    frame.memory().set<std::uint64_t>(kActiveTranscriptSlot, console_id);
}

// The id must be computed from the same text and console id as the widget's own, or the focus
// lands on nothing. The current window becomes the focused id's window, so call this while the
// transcript's window is being built.
void focus_structured_transcript(std::uint64_t console_id) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window) ImGui::SetFocusID(console_widget_id("structured-transcript", console_id), window);
}

std::optional<std::uint64_t> active_transcript_console(const ui::Frame& frame) {
    // The cast only serves to reach memory(); the slot is looked up and copied, not changed.
    // Nothing is returned until a console has been remembered.
    const auto* slot = const_cast<ui::Frame&>(frame).memory().find<std::uint64_t>(kActiveTranscriptSlot);
    if (!slot) return std::nullopt;
    return *slot;
}

}  // namespace vantoril::window::view

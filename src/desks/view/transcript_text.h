#pragma once
// Text layouts, glyph widths, input facts and the focus memory the
// transcript of a structured console draws with.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "conversation/console_state.h"
#include "conversation/transcript_measure.h"
#include "ui/color.h"
#include "ui/fonts.h"
#include "ui/text_layout.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// The toolkit's hash of (id text, console id), and of (id text, console id, row id).
std::uint32_t console_widget_id(std::string_view text, std::uint64_t console_id);
std::uint32_t console_row_widget_id(std::string_view text, std::uint64_t console_id, std::string_view row_id);

ui::FontSpec font_of(conversation::RowFont font);

ui::Galley layout_author_initials(ui::Frame& frame, std::string_view name);
ui::Galley layout_row_label(ui::Frame& frame, std::string_view text);
// One row cut at `max_width` with "…".
ui::Galley layout_truncated_chip(ui::Frame& frame, std::string_view text, ui::Color32 color, float max_width);
ui::Galley layout_prepared_job(ui::Frame& frame, const ui::LayoutJob& job);

// Characters [start, end) of `line` appended to the job: a find match in
// cyan with a 1-point underline, other text in `color`.
void append_find_span(ui::LayoutJob& job, const std::vector<char32_t>& line, std::uint64_t start, std::uint64_t end,
                      bool highlighted, ui::FontSpec font, ui::Color32 color);
// One visual line (the characters from `line_start` of the row's text) with
// the ranges of `matches` (character ranges of the row's text) highlighted;
// a match overlapping an earlier one is skipped.
ui::Galley layout_line_with_find_matches(ui::Frame& frame, std::string_view line, std::uint64_t line_start,
                                         const std::vector<std::pair<std::uint64_t, std::uint64_t>>& matches,
                                         ui::FontSpec font, ui::Color32 color);

float measure_glyph_width(const ui::Fonts& fonts, ui::FontSpec font, char32_t ch);
float measure_m_glyph_width(const ui::Fonts& fonts, ui::FontSpec font);
// One visual line per wrapped row of every logical line of the text, with
// the character offset of each line's start. Lines are byte ranges of `text`
// rather than copies, so a row's cache holds no second copy of its text; the
// colour plays no part in where a line breaks, so none is taken. A word wider
// than `width` is cut inside the word by the layout.
void wrap_text_lines_with_offsets(std::string_view text, float width, ui::FontSpec font, const ui::Fonts& fonts,
                                  std::vector<std::uint64_t>& offsets,
                                  std::vector<std::pair<std::size_t, std::size_t>>& lines);
// `wrap_text_lines_with_offsets` with the window's font set lent for the call.
void wrap_console_text_with_fonts(const ui::Fonts& fonts, std::string_view text, float width, ui::FontSpec font,
                                  std::vector<std::uint64_t>& offsets,
                                  std::vector<std::pair<std::size_t, std::size_t>>& lines);

// The window's text metrics for the row measurement.
class FontTranscriptText final : public conversation::TranscriptText {
public:
    explicit FontTranscriptText(const ui::Fonts& fonts) : fonts_(fonts) {}
    float glyph_width(conversation::RowFont font, char32_t ch) override;
    void wrap(std::string_view text, float width, conversation::RowFont font,
              conversation::RowLayoutCache& out) override;

private:
    const ui::Fonts& fonts_;
};

// Takes one press of Enter, or else of Space, without Ctrl.
bool consume_activation_keys(ui::Frame& frame);
// True when the frame scrolls by wheel, or a touch is down and the pointer moved.
bool scroll_input_this_frame(const ui::Frame& frame);

void remember_active_transcript(ui::Frame& frame, std::uint64_t console_id);
void focus_structured_transcript(std::uint64_t console_id);
std::optional<std::uint64_t> active_transcript_console(const ui::Frame& frame);

}  // namespace vantoril::window::view

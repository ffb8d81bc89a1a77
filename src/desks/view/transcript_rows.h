#pragma once
// One frame of a structured console's visible transcript rows: backgrounds,
// headers, output lines with links and the selection, and what the pointer
// does on them.
#include <cstdint>

#include <optional>

#include "conversation/console_display.h"
#include "conversation/console_state.h"
#include "ui/color.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// The transcript's content area as the viewport sensed it this frame.
struct TranscriptArea {
    ui::Rect rect;
    bool hovered = false;
    bool held = false;
};

inline constexpr ui::Color32 kSelectionColor{76, 35, 107, 107};

// Draws rows first..=last (hidden rows skipped) with the content's top-left
// corner at `origin`, `width` wide.
void draw_structured_transcript(ui::Frame& frame, conversation::StructuredConsole& console, const TranscriptArea& area,
                                ui::Vec2 origin, float width, std::uint64_t first, std::uint64_t last);

// The selection in row order, looked up again only when the rows or the
// selection changed.
std::optional<conversation::OrderedSelection> cached_console_selection(ui::Frame& frame,
                                                                       const conversation::StructuredConsole& console);

// The row's rectangle in the content (before the 1-point paint inset).
ui::Rect transcript_row_rect(const conversation::StructuredConsole& console, std::size_t index, ui::Vec2 origin,
                             float width);

}  // namespace vantoril::window::view

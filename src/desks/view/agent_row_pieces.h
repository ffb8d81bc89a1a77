#pragma once
// Card pieces the agent rows and inspector share: the card title pair and the
// manager snapshot gauge. Section headings and subsection captions are the
// shared painters of ui/widgets.h, drawn in their own form.
#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/color.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// The card title pair in one row, 5 points apart: the glyph in monospace 12
// points in `color`, then the label upper-cased in monospace 10 points in the
// bright text colour. Glyph pills draw it inside their frame.
void draw_pill_content(ui::Frame& frame, std::string_view glyph, ui::Color32 color, std::string_view label);

// "Manager snapshot: ..." as a gauge bar, with "headroom low" past three
// quarters of the limit.
void draw_manager_snapshot_gauge(ui::Frame& frame, std::optional<std::uint64_t> bytes, std::uint64_t limit,
                                 bool update_pending);

}  // namespace vantoril::window::view

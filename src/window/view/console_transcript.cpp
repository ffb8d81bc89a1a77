/*
 * Paints a console's newest rows straight onto the window's draw list, from the bottom edge
 * upwards, then claims the whole area as one layout item.
 */
#include "window/view/console_transcript.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "window/conversation_sessions.h"
#include "window/view/panel.h"

namespace vantoril::window::view {

void draw_console_layout_controls(conversation::StructuredConsole&, ui::Frame&) {}

void draw_console_transcript(conversation::StructuredConsole& console, ui::Frame& frame, float available_height) {
    // The newest rows that fit, laid out from the bottom up.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ui::Rect area{origin.x, origin.y, origin.x + width, origin.y + std::max(available_height, 1.0f)};
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.PushClipRect(im({area.left, area.top}), im({area.right, area.bottom}), true);
    float bottom = area.bottom;
    const std::vector<DeskConsoleRow> rows = desk_console_rows(console, 60);
    // Starts with the last row and stops once the area is full; a row that crosses the top edge is
    // still painted, and the clip rectangle cuts it.
    for (auto it = rows.rbegin(); it != rows.rend() && bottom > area.top; ++it) {
        const std::string header = it->status.empty() ? it->name : it->name + " \u00b7 " + it->status;
        ui::Galley head = layout_line(frame, header, 12.0f, ui::ACCENT_VIOLET, width);
        ui::Galley body = layout_wrapped(frame, it->text.empty() ? std::string_view(" ") : std::string_view(it->text),
                                         14.0f, ui::TEXT, width);
        // With bottom at 500, a head 14 high and a body 30 high, top is 454 and the next row ends
        // at 444.
        const float top = bottom - (head.size.y + 2.0f + body.size.y);
        ui::paint_galley(painter, {area.left, top}, head, frame.fonts());
        ui::paint_galley(painter, {area.left, top + head.size.y + 2.0f}, body, frame.fonts());
        bottom = top - 10.0f;
    }
    painter.PopClipRect();
    // Painting does not move the layout cursor, so this reserves the space for whatever follows.
    ImGui::Dummy(ImVec2(width, area.height()));
}

}  // namespace vantoril::window::view

/*
 * Draws two small pieces from plain values, keeping no state between frames: a glyph with its
 * upper-cased label, and a gauge row for the manager snapshot. Each pushes its own item spacing
 * and pops it before returning, so the caller's layout style is unchanged.
 */
#include "desks/view/agent_row_pieces.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "base/text.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/widgets.h"
#include "core/agent_rows.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

// Text in one font, as one item.
void font_text(ui::Frame& frame, std::string_view text, float size, ui::Color32 color) {
    ImFont* font = frame.fonts().font(ui::FontFamily::Monospace, size);
    // Without a font the current one stays in use, and the pop below must follow the same
    // condition.
    if (font) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, colour(color));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
}

}  // namespace

void draw_pill_content(ui::Frame& frame, std::string_view glyph, ui::Color32 color, std::string_view label) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5.0f, ImGui::GetStyle().ItemSpacing.y));
    // The group makes glyph and label one item for the caller, so a following SameLine or hover
    // test covers both.
    ImGui::BeginGroup();
    font_text(frame, glyph, 12.0f, color);
    ImGui::SameLine();
    font_text(frame, base::ascii_upper(label), 10.0f, ui::TEXT);
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}

void draw_manager_snapshot_gauge(ui::Frame& frame, std::optional<std::uint64_t> bytes, std::uint64_t limit,
                                 bool update_pending) {
    const SnapshotGaugeText gauge = snapshot_gauge_text(bytes, limit, update_pending);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(9.0f, 4.0f));
    const float top = ImGui::GetCursorPosY();
    ui::draw_labeled_gauge_bar(frame, "snapshot", gauge.fraction, gauge.text);
    // The warning stands in the gauge's row, after its bar.
    if (gauge.headroom_low) {
        ImGui::SameLine();
        ImGui::TextColored(ImVec4(1, 1, 0, 1), "headroom low");
    }
    // Keeps the row at least 18 points high: if the cursor moved only 14, a spacer of 4 is added,
    // followed by the usual item spacing.
    if (ImGui::GetCursorPosY() - top < 18.0f) ImGui::Dummy(ImVec2(0, 18.0f - (ImGui::GetCursorPosY() - top)));
    ImGui::PopStyleVar();
}

}  // namespace vantoril::window::view

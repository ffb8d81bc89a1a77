#include "desks/view/agent_row_pieces.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "base/text.h"
#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/widgets.h"
#include "core/agent_rows.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

// One row of text at `size`, as an item of its own height.
ui::Rect text_item(ui::Frame& frame, std::string_view text, float size, ui::Color32 color) {
    const ui::Galley galley = layout_line(frame, text, size, color);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(std::max(galley.size.x, 1.0f), std::max(galley.size.y, 1.0f)));
    ui::paint_galley(*ImGui::GetWindowDrawList(), {at.x, at.y}, galley, frame.fonts());
    return {at.x, at.y, at.x + galley.size.x, at.y + galley.size.y};
}

}  // namespace

void draw_section_heading_line(ui::Frame& frame, std::string_view heading) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12.0f, ImGui::GetStyle().ItemSpacing.y));
    const ui::Rect text = text_item(frame, letter_space_uppercase(heading), 10.5f, ui::TEXT);
    ImGui::SameLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float strip_top = text.center().y - 4.0f;
    ImGui::Dummy(ImVec2(width, 8.0f));
    const float mid = strip_top + 4.0f;
    const ui::Color32 from = ui::at_percent(ui::TEXT, 85);
    ui::paint_four_corner_gradient_rect(*ImGui::GetWindowDrawList(), {at.x, mid - 0.5f, at.x + width, mid + 0.5f}, from,
                                        ui::TRANSPARENT, from, ui::TRANSPARENT);
    ImGui::PopStyleVar();
}

void draw_subsection_caption(ui::Frame& frame, std::string_view caption) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 6.0f));
    text_item(frame, base::ascii_upper(caption), 10.5f, ui::TEXT_MUTED);
    ImGui::PopStyleVar();
}

void draw_card_title_pair(ui::Frame& frame, std::string_view first, std::string_view second) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5.0f, 5.0f));
    text_item(frame, first, 12.0f, ui::TEXT);
    ImGui::SameLine();
    text_item(frame, base::ascii_upper(second), 10.0f, ui::TEXT);
    ImGui::PopStyleVar();
}

void draw_manager_snapshot_gauge(ui::Frame& frame, std::optional<std::uint64_t> bytes, std::uint64_t limit,
                                 bool update_pending) {
    const SnapshotGaugeText gauge = snapshot_gauge_text(bytes, limit, update_pending);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(9.0f, 4.0f));
    const float top = ImGui::GetCursorPosY();
    ui::draw_labeled_gauge_bar(frame, "snapshot", gauge.fraction, gauge.text);
    if (gauge.headroom_low) ImGui::TextColored(ImVec4(1, 1, 0, 1), "headroom low");
    if (ImGui::GetCursorPosY() - top < 18.0f) ImGui::Dummy(ImVec2(0, 18.0f - (ImGui::GetCursorPosY() - top)));
    ImGui::PopStyleVar();
}

}  // namespace vantoril::window::view

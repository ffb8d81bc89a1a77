/*
 * Draws an agent's hover card with Dear ImGui, rebuilding it on every frame it is shown.
 * show_agent_hover_card finds the specialties and hands the card body to draw_tinted_card_frame,
 * which sets colours, padding and size limits, opens the tooltip and runs the body inside it. The
 * body measures itself against the padding pushed by the frame, so it must run before those styles
 * are popped. Every ImGui push and begin has to be matched on each path, because the stacks are
 * shared with the rest of the interface.
 */
#include "features/campus/view/agent_hover_card.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>

#include "collaboration/collaboration_graph.h"
#include "features/campus/view/collaboration_art.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/text_layout.h"
#include "ui/panel.h"
#include "ui/usage_gauges.h"

namespace vantoril::campus::view {
namespace {

using window::view::col;

constexpr float kCardMinWidth = 350.0f;
// Taller task lists scroll inside this height instead of stretching the card.
constexpr float kTasksMaxHeight = 110.0f;

ImVec4 vec(ui::Color32 c) { return ImGui::ColorConvertU32ToFloat4(col(c)); }

// Unformatted output, so a percent sign in a room name or a value is printed as it stands.
void muted(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, vec(ui::TEXT_MUTED));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

void spaced_separator() {
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 3));
}

// The name at 18 points, drawn twice half a point apart for weight.
void bold_name(ui::Frame& frame, const std::string& name) {
    const ui::Galley galley = window::view::layout_line(frame, name, 18.0f, ui::TEXT);
    // The position is read before Dummy moves the cursor. Painting through the draw list takes no
    // layout space, so Dummy reserves it, with the extra half point for the second pass.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(galley.size.x + 0.5f, galley.size.y));
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ui::paint_galley(painter, {at.x, at.y}, galley, frame.fonts());
    ui::paint_galley(painter, {at.x + 0.5f, at.y}, galley, frame.fonts());
}

// Gives the body a stable width even while the self-sizing tooltip reports little room. With the
// frame's horizontal padding of 12 the floor is 350 - 2 x 12 = 326 points.
float card_content_width() {
    return std::max(ImGui::GetContentRegionAvail().x, kCardMinWidth - 2.0f * ImGui::GetStyle().WindowPadding.x);
}

}  // namespace

// A role value outside the known ones also reads as "Worker".
std::string_view hover_role_label(std::uint8_t role) {
    switch (role) {
    case kRoleRoomManager: return "Group manager";
    case kRoleWorkspaceManager: return "Workspace manager";
    default: return "Worker";
    }
}

ui::Color32 hover_card_tint(ui::Color32 c) {
    // Adding 0.5 before the cast rounds to the nearest value: 101 gives 70.7, then 71.2, then 71,
    // where a bare cast would give 70. Alpha is left unchanged.
    auto dim = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(255.0f, v * 0.7f + 0.5f)); };
    return {dim(c.r), dim(c.g), dim(c.b), c.a};
}

void draw_agent_status_line(ui::Frame&, const CampusAgentRow& row) {
    const std::string status(campus_agent_state_label(row.state));
    ImGui::TextColored(vec(campus_agent_state_color(row.state)), "%s", status.c_str());
    ImGui::SameLine();
    muted(std::string(hover_role_label(row.role)));
    if (!row.room_name.empty()) {
        ImGui::SameLine();
        muted("\u00B7 " + row.room_name);
    }
}

void draw_agent_hover_card(ui::Frame& frame, const CampusAgentRow& row,
                           std::optional<std::span<const storage::Specialty>> specialties) {
    // Folds the 64-bit id into ImGui's int by mixing the upper half into the lower. An id below
    // 2^32 keeps its own bits, while 0x100000002 becomes 2 ^ 1 = 3.
    ImGui::PushID(static_cast<int>(row.agent_id ^ (row.agent_id >> 32)));
    bold_name(frame, row.name);
    draw_agent_status_line(frame, row);
    if (!row.detail_text.empty()) {
        // The wrap position is relative to the window, hence the cursor offset. Without it a long
        // detail text would widen the tooltip to a single line.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + card_content_width());
        ImGui::TextUnformatted(row.detail_text.c_str());
        ImGui::PopTextWrapPos();
    }
    spaced_separator();

    // Under the card's agent id, so each agent's grid keeps its own widths.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(7.0f, 2.5f));  // 14 x 5 between cells
    // EndTable may be called only when BeginTable returned true, but the cell padding was pushed
    // before the test and is popped either way.
    if (ImGui::BeginTable("hover-runtime", 2, ImGuiTableFlags_SizingFixedFit)) {
        for (const auto& [key, value] : agent_runtime_grid_rows(row)) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            muted(key);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(value.c_str());
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();

    ImGui::Dummy(ImVec2(0, 5));
    muted("ROLES");
    // No list and an empty list look the same on the card.
    if (specialties && !specialties->empty()) {
        ImDrawList& painter = *ImGui::GetWindowDrawList();
        for (const storage::Specialty s : *specialties) {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            // Reserves the icon's 22-point square, since the icon is painted straight to the draw
            // list, and lets SameLine put the name beside it.
            ImGui::Dummy(ImVec2(22, 22));
            paint_role_icon(frame, painter, {at.x, at.y, at.x + 22, at.y + 22}, role_index(s), ui::WHITE);
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(vec(role_color(role_index(s))), "%s", std::string(specialty_display_name(s)).c_str());
        }
    } else {
        muted("No specialties assigned");
    }

    spaced_separator();
    muted("TASKS & REVIEWS");
    if (!row.tasks.empty()) {
        // Adds up each task's text height and one item spacing. If lines took 17 + 4 points, three
        // would need 63 and fit, while six would need 126 and scroll within 110.
        float height = 0;
        for (const std::string& t : row.tasks) height += ImGui::CalcTextSize(t.c_str()).y + ImGui::GetStyle().ItemSpacing.y;
        // The name carries the full agent id, so scroll positions stay separate even if two ids
        // fold to the same pushed value.
        const std::string tasks_id = fmt::format("hover-tasks{}", row.agent_id);
        ImGui::BeginChild(tasks_id.c_str(), ImVec2(card_content_width(), std::min(height, kTasksMaxHeight)), false);
        for (const std::string& t : row.tasks) ImGui::TextUnformatted(t.c_str());
        // Unlike EndTable, EndChild is required whatever BeginChild returned.
        ImGui::EndChild();
        if (row.more_tasks != 0) muted(fmt::format("{} more \u00B7 open inspector for all tasks", row.more_tasks));
    } else {
        ImGui::TextUnformatted("No current managed assignment");
    }

    spaced_separator();
    ImGui::PushItemWidth(card_content_width());
    ImGui::BeginGroup();
    // A zero-height item that holds the group at full content width even when the gauges are
    // narrower.
    ImGui::Dummy(ImVec2(card_content_width(), 0));
    // Token counts win over a percentage when both are known. The percentage is used only if it is
    // finite and a count is missing: 42.5 draws a gauge at 0.425 labelled "42.5% used". In every
    // other case the token row receives whichever counts exist.
    const bool both_counts = row.context_used && row.context_window;
    if (row.context_percent && std::isfinite(*row.context_percent) && !both_counts) {
        window::view::draw_optional_gauge_row("Context", static_cast<float>(*row.context_percent / 100.0),
                                              fmt::format("{:.1f}% used", *row.context_percent));
    } else {
        window::view::draw_context_token_row(row.context_used, row.context_window);
    }
    window::view::draw_rate_limit_rows(row.rate_limits);
    ImGui::EndGroup();
    ImGui::PopItemWidth();
    // A credit figure that is not finite is left out, not printed as "nan" or "inf".
    if (row.latest_credits && std::isfinite(*row.latest_credits))
        muted(fmt::format("Credits in latest report: {:.2f} \u00B7 balance not reported", *row.latest_credits));
    if (row.provider_limited) ImGui::TextColored(vec(ui::WARN_AMBER), "Provider limit reached");
    ImGui::Dummy(ImVec2(0, 4));
    muted("Click agent to open the full inspector");
    ImGui::PopID();
}

// Gives nothing both without a graph and for an agent without an entry. The list is returned by
// value, so it does not depend on the graph afterwards.
std::optional<std::vector<storage::Specialty>> agent_specialties_of(const storage::Graph* graph, std::uint64_t agent_id) {
    if (!graph) return std::nullopt;
    auto it = graph->specialties.find(storage::AgentId{agent_id});
    if (it == graph->specialties.end()) return std::nullopt;
    return it->second.items();
}

void draw_tinted_card_frame(ui::Frame& frame, const CampusAgentRow& row,
                            std::optional<std::span<const storage::Specialty>> specialties,
                            const std::function<void(ui::Frame&, const CampusAgentRow&,
                                                     std::optional<std::span<const storage::Specialty>>)>& body) {
    const ui::Color32 tint = hover_card_tint(row.color);
    // The fill is the agent's colour x 0.7, as the hover card's own rule has
    // it, laid over the dark card base so that the text stays legible.
    const ui::Color32 fill = ui::lerp_color_unmultiplied(ui::SURFACE_1, tint, 0.22f);
    // Applies to the next window only, so it must come before BeginTooltip. FLT_MAX leaves the
    // upper size open.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kCardMinWidth, 0), ImVec2(FLT_MAX, FLT_MAX));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, vec(fill));
    ImGui::PushStyleColor(ImGuiCol_Border, vec(tint));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0f);
    // Both roundings are set, so the corners match whichever of the two the tooltip window uses.
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 12.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12.0f);
    // The body keeps an inner margin so that its texts stay off the stroke.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f, 10.0f));
    ImGui::BeginTooltip();
    // Runs while the styles are still pushed, which is how card_content_width sees the 12-point
    // padding. The body must leave ImGui's stacks as it found them.
    body(frame, row, specialties);
    ImGui::EndTooltip();
    // The counts must equal the pushes above: four style variables and two colours.
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor(2);
}

void show_agent_hover_card(ui::Frame& frame, const CampusAgentRow& row, const storage::Graph* graph) {
    // Owns the list that the span below points into, so it has to stay alive until the card is
    // drawn.
    const std::optional<std::vector<storage::Specialty>> found = agent_specialties_of(graph, row.agent_id);
    std::optional<std::span<const storage::Specialty>> specialties;
    if (found) specialties = std::span<const storage::Specialty>(*found);
    draw_tinted_card_frame(frame, row, specialties, draw_agent_hover_card);
}

}  // namespace vantoril::campus::view

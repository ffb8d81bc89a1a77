/*
 * Draws the framed list of provider tasks and sends a command to the client as soon as its button
 * is clicked. Each row has its expand switch, title, facts and commands, then a summary line and,
 * when expanded, the reported items. The panel state, kept by the caller between frames, holds the
 * ids of the expanded rows and the last refusal's text. A refusal is also returned for the frame
 * in which it happened.
 */
#include "desks/view/provider_task_panel.h"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "desks/provider_task_rows.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

constexpr float kFactsSize = 11.0f;
constexpr float kItemSize = 11.5f;

// The end pointer is passed because a string_view need not end in a null character, and the
// unformatted call prints a "%" in task text as it is.
void colored_text(ui::Frame& frame, ui::Color32 color, float size, std::string_view text) {
    ImGui::PushFont(frame.fonts().font(ui::FontFamily::Proportional, size));
    ImGui::PushStyleColor(ImGuiCol_Text, col(color));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// A task command's button; true when clicked.
bool task_command(const char* label, std::string_view hover = {}) {
    const bool clicked = ImGui::SmallButton(label);
    // The copy gives the "%s" format the null-terminated string it needs.
    if (!hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(hover).c_str());
    return clicked;
}

// A refused command's text becomes the panel's error; the task list stays as it is.
void note_refusal(ProviderTaskPanelState& state, std::optional<std::string>& refused, const Result<void>& done) {
    // Success changes neither value, so an earlier error stays on the panel. If two commands are
    // refused in one frame, the later text replaces the earlier one.
    if (done) return;
    state.error = done.error();
    refused = done.error();
}

void draw_items(ui::Frame& frame, const agents::ProviderTask& task) {
    if (task.items.empty()) {
        colored_text(frame, ui::TEXT_MUTED, kFactsSize, kNothingReported);
        return;
    }
    for (const agents::ProviderTaskItem& item : task.items) {
        if (item.kind == "tool") {
            // A state other than "running" or "failed" gets the green dot, an unknown one
            // included.
            const ui::Color32 dot = item.state == "running"  ? ui::ACCENT_CYAN
                                    : item.state == "failed" ? ui::ERROR_ROSE
                                                             : ui::OK_GREEN;
            colored_text(frame, dot, kItemSize, "\u2022");
            ImGui::SameLine();
            colored_text(frame, ui::TEXT, kItemSize, item.title);
            for (const std::string& line : bounded_detail_lines(item.text, 6))
                colored_text(frame, ui::TEXT_MUTED, kFactsSize, line);
        } else {
            for (const std::string& line : bounded_detail_lines(item.text, 12)) colored_text(frame, ui::TEXT, kItemSize, line);
        }
    }
}

}  // namespace

constexpr float kPanelOuterMargin = 4.0f;

std::optional<std::string> draw_provider_task_panel(ui::Frame& frame, BackgroundTasks& client,
                                                    const std::vector<agents::ProviderTask>& tasks,
                                                    ProviderTaskPanelState& state, float height) {
    std::optional<std::string> refused;
    keep_listed_expanded(state, tasks);
    const ui::Color32 fill = ui::lerp_color_unmultiplied(ui::SURFACE_1, ui::ACCENT_CYAN, 0.08f);
    // The two colors and three style variables pushed here are popped by count at the end, after
    // both children have closed. An early return in between would leave ImGui's stacks unbalanced.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, col(fill));
    ImGui::PushStyleColor(ImGuiCol_Border, col(ui::Color32{0, 237, 255, 217}));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 10.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.4f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f, 10.0f));
    // 4 above and below; the shadow lies under the frame, on the desk's panel.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + kPanelOuterMargin);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The same rectangle the child below takes, so that the shadow fits it. Of the 44 extra points
    // 20 are the vertical padding, which leaves 24 for the count row: a list of 200 makes a panel
    // of 244.
    const ui::Rect frame_rect{at.x, at.y, at.x + ImGui::GetContentRegionAvail().x, at.y + height + 44.0f};
    ui::paint_soft_shadow(*ImGui::GetWindowDrawList(), frame_rect, 10.0f, 18.0f, 1.0f,
                          ui::Color32{0, 237, 255, 41});
    ImGui::BeginChild("provider-task-panel", ImVec2(0, height + 44.0f), true);

    colored_text(frame, ui::ACCENT_CYAN, 12.0f, fmt::format("{} running", tasks.size()));
    // Offered while at least one task is still in the foreground. The command gets nullopt in
    // place of a task's tool use id.
    if (std::any_of(tasks.begin(), tasks.end(), [](const agents::ProviderTask& t) { return !t.backgrounded; })) {
        ImGui::SameLine();
        if (task_command("Background all", kBackgroundAllHover))
            note_refusal(state, refused, client.background_provider_task(std::nullopt));
    }
    // The list fills the place the drawer keeps for the panel rather than
    // shrinking to its rows, which would leave that place half empty.
    // A refusal's line under the list stays inside the panel.
    const float list = state.error.empty() ? height : std::max(height - ImGui::GetTextLineHeightWithSpacing(), 1.0f);
    ImGui::BeginChild("provider-task-list", ImVec2(0, list), false);
    // Read once, so that the facts of the rows are computed against the same moment.
    const auto now = std::chrono::system_clock::now();
    for (const agents::ProviderTask& task : tasks) {
        // The rows repeat the labels "Stop" and "Background"; the task id keeps their widget ids
        // apart.
        ImGui::PushID(task.id.c_str());
        // Read before the button can toggle it, so a click shows or hides the items from the next
        // frame.
        const bool expanded = std::find(state.expanded.begin(), state.expanded.end(), task.id) != state.expanded.end();
        if (ImGui::SmallButton(expanded ? "\u25be" : "\u25b8")) toggle_expanded(state, task.id);
        ImGui::SameLine();
        colored_text(frame, ui::ACCENT_CYAN, 12.0f, "\u27f3");
        ImGui::SameLine();
        colored_text(frame, ui::TEXT, 12.0f, provider_task_title(task));
        ImGui::SameLine();
        colored_text(frame, ui::TEXT_MUTED, kFactsSize, provider_task_facts(task, now));
        // Backgrounding addresses a task by its tool use id, so a task without one gets no button.
        // "Stop" uses the task's own id.
        if (!task.backgrounded && task.tool_use_id) {
            ImGui::SameLine();
            if (task_command("Background")) note_refusal(state, refused, client.background_provider_task(task.tool_use_id));
        }
        ImGui::SameLine();
        if (task_command("Stop")) note_refusal(state, refused, client.stop_provider_task(task.id));
        if (task.summary) {
            // With "Read" as the last tool and "Checking tests" as the line, the row shows "Read ·
            // Checking tests". An empty line shows nothing, not even the tool.
            const std::string line = first_summary_line(*task.summary);
            if (!line.empty())
                colored_text(frame, ui::TEXT_MUTED, kItemSize, task.last_tool ? *task.last_tool + " \u00b7 " + line : line);
        }
        if (expanded) {
            ImGui::Indent();
            ImGui::PushID("task-items");
            draw_items(frame, task);
            ImGui::PopID();
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    // Drawn between the two EndChild calls: outside the scrolling list, so it stays in view, but
    // inside the panel's frame.
    if (!state.error.empty()) colored_text(frame, ui::ERROR_ROSE, kFactsSize, state.error);
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0.0f, kPanelOuterMargin));
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    return refused;
}

}  // namespace vantoril::window::view

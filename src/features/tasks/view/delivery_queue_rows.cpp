#include "features/tasks/view/delivery_queue_rows.h"

#include <imgui.h>

#include "ui/palette.h"
#include "ui/panel.h"

namespace vantoril::window::view {

void draw_delivery_queue_row(const DeliveryRow& row,
                             const std::function<WorkspaceCommandOutcome(const workspace_net::Action&)>& execute,
                             std::optional<std::string>& status) {
    ImGui::AlignTextToFramePadding();
    draw_label(row.label);
    if (row.error) {
        ImGui::SameLine();
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(ui::Color32::rgb(0xFF8080))), "%s", row.error->c_str());
    }
    if (!row.button) return;
    ImGui::SameLine();
    if (draw_button(row.button->label, row.button->enabled) && execute) {
        const WorkspaceCommandOutcome outcome = execute(row.button->action);
        if (outcome.kind != OutcomeClass::Applied) status = outcome.text;
    }
    if (!row.button->enabled && row.button->disabled_hover &&
        ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", std::string(*row.button->disabled_hover).c_str());
}

}  // namespace vantoril::window::view

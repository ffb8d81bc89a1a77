/*
 * Shows a workspace's name and folder as read-only text in a window, and returns false once the
 * user closes it, so the caller knows to stop drawing it.
 */
#include "window/view/workspace_settings.h"

#include <imgui.h>

#include <string>

#include "ui/frame.h"
#include "window/central_views.h"

namespace vantoril::window::view {

bool draw_workspace_settings(ui::Frame& frame, std::string_view name, std::string_view folder) {
    frame.begin_widgets();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Centred by its middle, and only on appearing, so the user can move it afterwards.
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(620.0f, 0.0f), ImGuiCond_Appearing);
    bool open = true;
    const std::string title(kWorkspaceSettingsTitle);
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::TextDisabled("Name");
        ImGui::TextUnformatted(std::string(name).c_str());
        ImGui::TextDisabled("Project folder");
        ImGui::TextUnformatted(std::string(folder).c_str());
        ImGui::Spacing();
        ImGui::TextWrapped("%s", std::string(kWorkspaceSettingsNote).c_str());
    }
    // Needed even when Begin returns false.
    ImGui::End();
    return open;
}

}  // namespace vantoril::window::view

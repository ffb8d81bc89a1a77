#include "shell/view/exit_confirmation.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "ui/frame.h"

namespace vantoril::window::view {

ExitChoice draw_exit_confirmation(ui::Frame& frame, bool stopping) {
    frame.begin_widgets();
    ExitChoice choice = ExitChoice::None;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f), ImGuiCond_Appearing);
    ImGui::Begin(kExitConfirmationTitle, nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextWrapped("%s", kExitConfirmationText);
    // "Keep working" waits while the connections stop.
    if (stopping) ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    if (ImGui::Button("Keep working") && !stopping) choice = ExitChoice::KeepWorking;
    if (stopping) ImGui::PopItemFlag();
    ImGui::SameLine();
    if (stopping) ImGui::TextUnformatted(std::string(kStoppingConnections).c_str());
    else if (ImGui::Button("Stop and exit")) choice = ExitChoice::StopAndExit;
    ImGui::End();
    return choice;
}

}  // namespace vantoril::window::view

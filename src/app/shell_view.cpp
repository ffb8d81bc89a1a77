#include <imgui.h>

#include "app/app_state.h"

namespace vantoril::app {
namespace {

class ToolkitShellView final : public ShellView {
public:
    void draw_central_area(ui::Frame& frame) override {
        frame.begin_widgets();
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->WorkPos);
        ImGui::SetNextWindowSize(viewport->WorkSize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::Begin("central-panel", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImGui::End();
        ImGui::PopStyleVar(2);
    }

    ExitChoice draw_exit_confirmation(ui::Frame& frame, bool stopping) override {
        frame.begin_widgets();
        ExitChoice choice = ExitChoice::None;
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f), ImGuiCond_Appearing);
        ImGui::Begin(kExitConfirmationTitle, nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextWrapped("%s", kExitConfirmationText);
        if (ImGui::Button("Keep working")) choice = ExitChoice::KeepWorking;
        ImGui::SameLine();
        if (stopping) ImGui::TextUnformatted("Stopping application connections\u2026");
        else if (ImGui::Button("Stop and exit")) choice = ExitChoice::StopAndExit;
        ImGui::End();
        return choice;
    }
};

}  // namespace

std::unique_ptr<ShellView> make_toolkit_shell_view() { return std::make_unique<ToolkitShellView>(); }

}  // namespace vantoril::app

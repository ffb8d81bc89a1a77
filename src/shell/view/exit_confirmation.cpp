/*
 * Draws the question asked before the application ends and returns the button pressed in this
 * frame, None otherwise. Nothing is kept between calls: the stopping flag passed in decides which
 * controls appear.
 */
#include "shell/view/exit_confirmation.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <string>

#include "ui/color.h"
#include "ui/frame.h"
#include "ui/palette.h"

namespace vantoril::window::view {
namespace {

// A turning cyan arc, one text line tall.
void spinner(ui::Frame& frame) {
    // The angle comes from the clock, so the arc moves only as frames are drawn; this asks for the
    // next one after 100 ms.
    frame.repaint().request_after(std::chrono::milliseconds(100));
    const float r = ImGui::GetTextLineHeight() * 0.5f - 1.0f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float t = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.PathArcTo(ImVec2(at.x + r + 1.0f, at.y + r + 1.0f), r, t, t + 4.2f, 16);
    painter.PathStroke(ui::to_toolkit_color(ui::ACCENT_CYAN), 0, 2.0f);
    // Drawing does not move the cursor; the Dummy reserves the space so that the label lands
    // beside the arc.
    ImGui::Dummy(ImVec2(2.0f * r + 2.0f, 2.0f * r + 2.0f));
}

}  // namespace

ExitChoice draw_exit_confirmation(ui::Frame& frame, bool stopping) {
    frame.begin_widgets();
    ExitChoice choice = ExitChoice::None;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f), ImGuiCond_Appearing);
    ImGui::Begin(kExitConfirmationTitle, nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextWrapped("%s", kExitConfirmationText);
    // "Keep working" waits while the connections stop; a spinner turns beside
    // the stopping label.
    if (stopping) ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    if (ImGui::Button("Keep working") && !stopping) choice = ExitChoice::KeepWorking;
    // Same test as the push, which keeps the item flag stack balanced.
    if (stopping) ImGui::PopItemFlag();
    ImGui::SameLine();
    if (stopping) {
        spinner(frame);
        ImGui::SameLine();
        ImGui::TextUnformatted(std::string(kStoppingConnections).c_str());
    }
    else if (ImGui::Button("Stop and exit")) choice = ExitChoice::StopAndExit;
    ImGui::End();
    return choice;
}

}  // namespace vantoril::window::view

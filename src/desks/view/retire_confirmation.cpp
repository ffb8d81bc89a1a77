#include "desks/view/retire_confirmation.h"

#include <imgui.h>

#include "ui/frame.h"
#include "ui/widgets.h"
#include "ui/panel.h"

namespace vantoril::window::view {

std::string retire_explanation(std::string_view agent_name) {
    return std::string(agent_name) +
           " keeps every file it has already written. Retiring ends its provider session; it does not undo work it "
           "has done.";
}

std::optional<bool> draw_retire_confirmation(ui::Frame& frame, std::string_view agent_name) {
    flow_text(frame, kRetireQuestion, 13.0f, ui::Color32::rgb(0xF4F4F5));
    flow_text(frame, retire_explanation(agent_name), 11.5f, ui::Color32::rgb(0xD4D4DA));
    std::optional<bool> chosen;
    ImGui::PushID("retire-confirmation");
    if (ui::draw_text_action_button(frame, kRetireAgent, ui::Color32::rgb(0xFF6A8A), false, true).clicked)
        chosen = true;
    ImGui::SameLine();
    if (ui::draw_text_action_button(frame, kKeepRunning, ui::Color32::rgb(0x00EDFF), false, true).clicked)
        chosen = false;
    ImGui::PopID();
    return chosen;
}

}  // namespace vantoril::window::view

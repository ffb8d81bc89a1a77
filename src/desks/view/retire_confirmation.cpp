#include "desks/view/retire_confirmation.h"

#include <imgui.h>

#include "ui/containers.h"
#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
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

ui::Color32 retire_card_fill() {
    return ui::lerp_color_unmultiplied(ui::Color32::rgb(0x080809), ui::ERROR_ROSE, 0.08f);
}

int confirm_retire_agent(ui::Frame& frame, std::string_view agent_name) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ui::ShapeSlots slots(painter, 1);
    ui::FrameScope scope({kRetireCardMarginX, kRetireCardMarginX, kRetireCardMarginY, kRetireCardMarginY}, true);
    const std::optional<bool> chosen = draw_retire_confirmation(frame, agent_name);
    const ui::Rect card = scope.end();
    slots.fill(1, [&](ImDrawList& p) {
        ui::paint_soft_shadow(p, card, kRetireCardRadius, 18.0f, 1.0f, ui::at_percent(ui::Color32::rgb(0), 16));
        p.AddRectFilled(im({card.left, card.top}), im({card.right, card.bottom}), col(retire_card_fill()),
                        kRetireCardRadius);
        p.AddRect(im({card.left, card.top}), im({card.right, card.bottom}), col(ui::at_percent(ui::ERROR_ROSE, 85)),
                  kRetireCardRadius, 0, 1.4f);
    });
    if (!chosen) return kRetireUndecided;
    return *chosen ? kRetireConfirmed : kRetireKeep;
}

}  // namespace vantoril::window::view

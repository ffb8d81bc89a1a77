/*
 * Draws the combo box that shows an agent's account and, while open, a list to pick another from.
 * draw_account_row builds on the other drawing functions: it passes draw_account_picker a
 * callback, which runs during that same call and fills the popup through draw_account_choices. A
 * pick travels back through the caller's slot; nothing here switches the account itself.
 */
#include "desks/view/account_picker.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "ui/frame.h"
#include "ui/panel.h"

namespace vantoril::window::view {

std::string account_picker_hover(std::string_view current_label) {
    return "Login: " + std::string(current_label) +
           "\nSelect an account to switch and resume this conversation. Finish or interrupt the current turn first.";
}

void draw_account_picker(ui::Frame& frame, float width, std::string_view current_label,
                         const std::function<void()>& popup) {
    ImGui::PushID(kAccountPickerId);
    ImGui::SetNextItemWidth(width);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList& painter = *ImGui::GetWindowDrawList();  // the open popup becomes the current window
    const float frame_height = ImGui::GetFrameHeight();
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(width, 260.0f), 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    // The preview is left empty because the label is painted over the box below, laid out in a
    // width that leaves room for the arrow.
    const bool open = ImGui::BeginCombo("##inspector-account", "", ImGuiComboFlags_None);
    // The selected text in the theme's font at 11.5 points.
    const float text_width = std::max(width - frame_height - 12.0f, 1.0f);
    ui::Galley label = layout_line(frame, current_label, 11.5f, ui::Color32::rgb(0xEFF2F7), text_width);
    ui::paint_galley(painter, {at.x + 8.0f, at.y + (frame_height - label.size.y) * 0.5f}, label, frame.fonts());
    if (!open && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", account_picker_hover(current_label).c_str());
    if (open) {
        popup();
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

bool draw_account_choices(bool hide_none, std::string_view none_text, std::optional<std::uint64_t>& chosen,
                          const std::vector<OfferedAccount>& accounts) {
    bool changed = false;
    if (!hide_none) {
        const std::string text(none_text);
        // Selectable also reports a click on the entry already selected, so the extra test on
        // chosen keeps that from counting as a change.
        if (ImGui::Selectable(text.c_str(), !chosen.has_value()) && chosen) {
            chosen.reset();
            changed = true;
        }
    }
    for (const OfferedAccount& a : accounts) {
        // The id keeps entries apart for ImGui when two accounts have the same name.
        ImGui::PushID(static_cast<int>(a.id));
        if (ImGui::Selectable(a.name.c_str(), chosen == a.id) && chosen != a.id) {
            chosen = a.id;
            changed = true;
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", a.name.c_str());
        ImGui::PopID();
    }
    return changed;
}

void draw_account_row(ui::Frame& frame, const AccountRowView& view, float width, std::optional<std::uint64_t>& slot) {
    draw_account_picker(frame, width, view.label, [&] {
        ImGui::BeginDisabled(!view.enabled);
        const std::vector<OfferedAccount> offered = view.offered ? view.offered() : std::vector<OfferedAccount>{};
        // The pick is made on a copy, so slot stays untouched unless a different account is
        // clicked. With the no-account entry hidden, a click can't clear chosen here.
        std::optional<std::uint64_t> chosen = view.current;
        if (draw_account_choices(true, "", chosen, offered) && chosen != view.current) slot = chosen;
        ImGui::EndDisabled();
    });
}

}  // namespace vantoril::window::view

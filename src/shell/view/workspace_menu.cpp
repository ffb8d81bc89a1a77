/*
 * Draws the workspace actions button and the menu under it. The button passes its rectangle and
 * click to run_workspace_menu, which draws the items inside the popup; the chosen item comes back
 * up the same way, empty in frames without a choice.
 */
#include "shell/view/workspace_menu.h"

#include <imgui.h>

#include <string>

#include "ui/frame.h"
#include "ui/menus.h"
#include "ui/palette.h"
#include "ui/panel.h"

namespace vantoril::window::view {

std::optional<WorkspaceMenuItem> draw_workspace_menu_items() {
    std::optional<WorkspaceMenuItem> chosen;
    for (WorkspaceMenuItem item : kWorkspaceMenuItems)
        if (ImGui::MenuItem(std::string(workspace_menu_label(item)).c_str())) chosen = item;
    return chosen;
}

std::optional<WorkspaceMenuItem> run_workspace_menu(ui::Frame& frame, ui::Rect anchor, bool button_clicked) {
    std::optional<WorkspaceMenuItem> chosen;
    // The popup's body hands its result out through the captured `chosen`, which stays empty when
    // the body doesn't run.
    ui::run_menu_popup(frame, "workspace-menu", anchor, button_clicked, [&] { chosen = draw_workspace_menu_items(); });
    return chosen;
}

std::optional<WorkspaceMenuItem> draw_workspace_menu_button(ui::Frame& frame, std::string_view id, bool enabled) {
    std::string name(id);
    // Buttons share the inner "workspace-actions" ID, so `id` must differ between those in one
    // window. No return may come before the matching PopID.
    ImGui::PushID(name.c_str());
    Sensed button = sense_area("workspace-actions", {kWorkspaceMenuButtonWidth, kWorkspaceMenuButtonHeight});
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (button.hovered)
        painter.AddRectFilled(im({button.rect.left, button.rect.top}), im({button.rect.right, button.rect.bottom}),
                              col(ui::SURFACE_HOVER), 4.0f);
    ui::Galley dots = layout_line(frame, "\u22EF", 15.0f, button.hovered ? ui::WHITE : ui::TEXT_MUTED);
    ui::Vec2 c = button.rect.center();
    ui::paint_galley(painter, {c.x - dots.size.x * 0.5f, c.y - dots.size.y * 0.5f}, dots, frame.fonts());
    if (button.hovered) ImGui::SetTooltip("%s", std::string(kWorkspaceActionsHover).c_str());

    std::optional<WorkspaceMenuItem> chosen;
    // Disabled, the button still shows its hover fill and tooltip, but a click is dropped and a
    // menu already open is no longer run.
    if (enabled) chosen = run_workspace_menu(frame, button.rect, button.clicked);
    ImGui::PopID();
    return chosen;
}

}  // namespace vantoril::window::view

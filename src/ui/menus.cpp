#include "ui/menus.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "ui/frame.h"
#include "ui/widget_memory.h"

namespace vantoril::ui {
namespace {

bool menu_button(const char* label) { return ImGui::MenuItem(label); }

}  // namespace

bool run_menu_popup(Frame& frame, std::string_view popup_id, Rect anchor, bool button_clicked,
                    const std::function<void()>& items) {
    (void)frame;
    std::string name(popup_id);
    ImGuiID id = ImGui::GetID(name.c_str());
    // The click settles the popup's state before the items run: a click on the
    // button opens it (a press outside an open menu has already closed it).
    if (button_clicked && !ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) ImGui::OpenPopupEx(id, ImGuiPopupFlags_None);
    ImGui::SetNextWindowPos(ImVec2(anchor.left, anchor.bottom), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupEx(id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                     ImGuiWindowFlags_NoSavedSettings))
        return false;
    if (items) items();
    ImGui::EndPopup();
    return true;
}

std::string_view workspace_menu_choice_label(WorkspaceMenuChoice choice) {
    switch (choice) {
        case WorkspaceMenuChoice::WorkspaceSettings: return "Rename / workspace settings";
        case WorkspaceMenuChoice::ProjectFolder: return "Project folder";
        case WorkspaceMenuChoice::Delete: return "Delete\u2026";
    }
    return "";
}

void draw_workspace_entry_menu(Frame& frame, std::optional<WorkspaceMenuChoice>& choice) {
    (void)frame;
    // Menu items close their popup when clicked.
    for (WorkspaceMenuChoice item : kWorkspaceMenuChoices)
        if (menu_button(std::string(workspace_menu_choice_label(item)).c_str())) choice = item;
}

ValueBinding bind_u8_value(std::uint8_t& value) {
    return {[&value] { return static_cast<double>(value); },
            [&value](double v) {
                if (!(v > 0.0)) value = 0;  // negative, zero and NaN
                else value = static_cast<std::uint8_t>(std::min(v, 255.0));
            }};
}

}  // namespace vantoril::ui

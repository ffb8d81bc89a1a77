#pragma once
// Small menus shared by panels, the wrapper that runs a menu's items in its
// popup, scroll areas for long menus, and numeric value bindings for drag
// fields.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::ui {

// Runs `items` inside the popup `popup_id`, placed under `anchor` (the menu's
// button). When the button was clicked this frame the popup opens first, so
// the items run in the same frame. True when the items ran.
bool run_menu_popup(Frame& frame, std::string_view popup_id, Rect anchor, bool button_clicked,
                    const std::function<void()>& items);

// What a workspace entry's menu asks for.
enum class WorkspaceMenuChoice : std::uint8_t { WorkspaceSettings, ProjectFolder, Delete };
inline constexpr WorkspaceMenuChoice kWorkspaceMenuChoices[] = {
    WorkspaceMenuChoice::WorkspaceSettings, WorkspaceMenuChoice::ProjectFolder, WorkspaceMenuChoice::Delete};
std::string_view workspace_menu_choice_label(WorkspaceMenuChoice choice);

// "Rename / workspace settings", "Project folder" and "Delete…"; a click
// writes its choice and closes the menu.
void draw_workspace_entry_menu(Frame& frame, std::optional<WorkspaceMenuChoice>& choice);

// A stored number shown to drag fields and sliders as a 64-bit float.
struct ValueBinding {
    std::function<double()> get;
    std::function<void(double)> set;
};

// Set clamps to 0..255 and truncates; NaN stores 0.
ValueBinding bind_u8_value(std::uint8_t& value);

}  // namespace vantoril::ui

#pragma once
// The workspace actions control "⋯" and its menu of eight items.
#include <optional>
#include <string_view>

#include "core/window_state.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr std::string_view kWorkspaceActionsHover = "Workspace actions";
inline constexpr float kWorkspaceMenuButtonWidth = 24.0f;
inline constexpr float kWorkspaceMenuButtonHeight = 18.0f;

// The menu's eight items, in their order, inside an open popup; the one
// clicked (a click closes the menu).
std::optional<WorkspaceMenuItem> draw_workspace_menu_items();
// The workspace menu under `anchor`, opened when its button was clicked this
// frame; the item clicked in it.
std::optional<WorkspaceMenuItem> run_workspace_menu(ui::Frame& frame, ui::Rect anchor, bool button_clicked);

// "⋯" at the cursor. Enabled, it opens the workspace menu under itself and
// returns the item clicked in it; disabled, it is a plain button.
std::optional<WorkspaceMenuItem> draw_workspace_menu_button(ui::Frame& frame, std::string_view id, bool enabled);

}  // namespace vantoril::window::view

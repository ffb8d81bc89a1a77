#pragma once
// The left sidebar: its painted frame, the scrolling list of sidebar_lines and
// the account row at its foot.
#include <cstddef>
#include <optional>
#include <span>

#include "ui/geometry.h"
#include "window/sidebar_layout.h"
#include "window/window_state.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

struct SidebarModel {
    std::span<const SidebarLine> lines;
    bool signed_in = false;
    bool has_workspace = false;  // the workspace menu opens only for a workspace
};

struct SidebarClick {
    SidebarTarget target = SidebarTarget::None;
    std::size_t index = 0;
    std::size_t room = 0;
    friend bool operator==(const SidebarClick&, const SidebarClick&) = default;
};

struct SidebarActions {
    std::optional<SidebarClick> click;
    bool account_row = false;
    std::optional<WorkspaceMenuItem> menu_item;
};

SidebarActions draw_sidebar(ui::Frame& frame, ui::Rect sidebar, const SidebarModel& model);

}  // namespace vantoril::window::view

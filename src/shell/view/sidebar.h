#pragma once
// The left sidebar: its painted frame, the scrolling list of sidebar_lines and
// the account row at its foot.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "ui/geometry.h"
#include "ui/menus.h"
#include "shell/sidebar_layout.h"
#include "core/window_state.h"

struct ImDrawList;

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

struct SidebarModel {
    std::span<const SidebarLine> lines;
    bool signed_in = false;
    bool has_workspace = false;  // the workspace menu opens only for a workspace
    // Drawn above the history heading: the history-or-changes switch, and the
    // changes panel when chosen (true), which then takes the history's place.
    std::function<bool(ui::Frame&)> history_or_changes;
    // Draws the open remote workspace's History / File changes switch and what
    // it chose at the cursor, the given width wide (the HostHistory line).
    std::function<void(ui::Frame&, float width)> host_history;
    // Paints an agent's robot of `role` (0 worker, 1 room manager, 2 workspace
    // manager) tinted for its name; agent rows leave the place empty without it.
    std::function<void(ImDrawList&, ui::Rect, std::uint8_t role, std::string_view name)> paint_robot;
};

struct SidebarClick {
    SidebarTarget target = SidebarTarget::None;
    std::uint64_t id = 0;  // as the line's
    storage::GroupId room{};
    friend bool operator==(const SidebarClick&, const SidebarClick&) = default;
};

struct SidebarActions {
    std::optional<SidebarClick> click;
    // A workspace entry's menu (opened with the secondary button): its choice.
    std::optional<std::pair<storage::WorkspaceId, WorkspaceEntryChoice>> entry_choice;
    // A room line clicked with the secondary button: that room's window.
    std::optional<SidebarClick> room_window;
    // A saved terminal's switch and "×": its position in the settings' profiles.
    std::optional<std::size_t> saved_terminal_startup;
    std::optional<std::size_t> saved_terminal_forget;
    // An agent row's startup marker: that row's target and id.
    std::optional<SidebarClick> startup_toggle;
    bool account_row = false;
    std::optional<WorkspaceMenuItem> menu_item;
};

SidebarActions draw_sidebar(ui::Frame& frame, ui::Rect sidebar, const SidebarModel& model);

// The window model's name for a workspace entry menu's choice.
WorkspaceEntryChoice workspace_entry_choice(ui::WorkspaceMenuChoice choice);

}  // namespace vantoril::window::view

#pragma once
// The strip across the top of the window while a shared remote workspace is
// shown: the workspace's view tabs, its menu and a drag area that moves the
// window.
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "ui/geometry.h"
#include "features/remote_workspace/remote_workspace_strip.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// The workspace's title plate and the tabs of build_view_tabs in a row at the
// cursor; the view of the clicked tab (the last in strip order), or none.
std::optional<CentralView> draw_workspace_view_tabs(ui::Frame& frame, std::string_view workspace_name,
                                                    std::span<const NamedTab> named_tabs, bool highlight,
                                                    CentralView current, std::span<const ExtraTab> extra_tabs);

struct RemoteStripActions {
    bool close_view = false;          // "Close remote view" in the menu
    bool start_move = false;          // a drag started on the drag area
    std::optional<ui::ViewportCommand> window_command;  // a primary double click on the drag area
    std::optional<RemoteSection> section;               // a section chosen in the menu
};

// Runs `items` in the "⋯" button's popup under `anchor`; a click on the
// button this frame opens it first. True when the items ran.
bool run_navigation_menu(ui::Frame& frame, ui::Rect anchor, bool opened, const std::function<void()>& items);

// The remote workspace menu behind the strip's "⋯" button: "Refresh" clears
// the last-refresh instant, a section's entry sets `section` and clears it
// too; true when "Close remote view" was chosen.
bool remote_workspace_menu(ui::Frame& frame, ui::Rect anchor, bool opened, const RemoteViewSelector& selector,
                           std::optional<RemoteClock::time_point>& last_refresh,
                           std::optional<RemoteSection>* section = nullptr);

// Draws the strip over `strip` with the workspace's own tabs `named_tabs`; a
// tab click changes the view's selectors and clears its last refresh.
RemoteStripActions draw_remote_workspace_strip(ui::Frame& frame, ui::Rect strip, RemoteWorkspaceView& view,
                                               std::span<const NamedTab> named_tabs, bool maximised);

}  // namespace vantoril::window::view

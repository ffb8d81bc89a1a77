/*
 * Computes where the window's areas lie and maps caption buttons to their hover texts and window
 * commands. These are pure functions: frame_layout derives the areas from the screen rectangle and
 * calls workspace_band for the band, and nothing is kept between calls.
 */
#include "shell/window_chrome.h"

#include <algorithm>

#include "shell/notification_strip.h"

namespace vantoril::window {

using ui::TitleBarAction;

std::optional<WorkspaceBand> workspace_band(ui::Rect free_area, float screen_top, float screen_right) {
    float right = std::min(screen_right, free_area.right);
    // Written as a negated test so that a NaN width is refused along with zero and negative ones.
    if (!(right - free_area.left > 0.0f)) return std::nullopt;
    // With a screen edge at 1000 and a free area ending at 1200, the band ends at 1000 and the
    // flag is true.
    return WorkspaceBand{{free_area.left, screen_top, right, screen_top + kWorkspaceBandHeight},
                         screen_right < free_area.right};
}

SettingsPageAreas settings_page_areas(ui::Rect central, float card_height) {
    // Kept within the page: with top 41, bottom 300 and a card of 320, 361 is cut to 300 and the
    // providers' part has no height. A negative card height counts as zero.
    const float split = std::min(central.top + std::max(card_height, 0.0f), central.bottom);
    return {{central.left, central.top, central.right, split}, {central.left, split, central.right, central.bottom}};
}

FrameLayout frame_layout(ui::Rect screen, bool remote_workspace_open) {
    FrameLayout out;
    const float bar_bottom = std::min(screen.top + kTitleBarHeight, screen.bottom);
    out.title_bar = {screen.left, screen.top, screen.right, bar_bottom};
    const float sidebar_right = std::min(screen.left + kSidebarWidth, screen.right);
    out.sidebar = {screen.left, bar_bottom, sidebar_right, screen.bottom};
    // What the title bar and the sidebar leave free.
    ui::Rect free_area{sidebar_right, bar_bottom, screen.right, screen.bottom};
    // Uses only the free area's left and right edges, so the changes to the central area's top and
    // bottom below don't affect it.
    out.band = workspace_band(free_area, screen.top, screen.right);
    out.central = free_area;
    if (!remote_workspace_open) {
        // On a very short screen the strip starts at the bar's bottom instead of running over the
        // title bar.
        const float strip_top = std::max(screen.bottom - kStripHeight, bar_bottom);
        out.strip = ui::Rect{free_area.left, strip_top, free_area.right, screen.bottom};
        out.central.bottom = strip_top;
    } else {
        // The remote window keeps the whole free area, title row included; only the central area
        // starts below that row.
        out.remote_window = free_area;
        out.central.top = std::min(free_area.top + kRemoteWindowTitleHeight, free_area.bottom);
    }
    return out;
}

std::string_view caption_button_hover(TitleBarAction button) {
    switch (button) {
    case TitleBarAction::Maximise: return "Maximise";
    case TitleBarAction::Restore:
    case TitleBarAction::RestoreAlt: return "Restore";
    case TitleBarAction::Minimise: return "Minimise";
    case TitleBarAction::Close: return "Close";
    }
    // Reached only by a value outside the cases above.
    return "";
}

std::vector<TitleBarAction> caption_buttons(bool maximised) {
    return {TitleBarAction::Minimise, maximised ? TitleBarAction::Restore : TitleBarAction::Maximise,
            TitleBarAction::Close};
}

// No click gives no command, so the caller can pass each frame's result straight in.
std::optional<ui::ViewportCommand> viewport_command(std::optional<TitleBarAction> clicked) {
    if (!clicked) return std::nullopt;
    switch (*clicked) {
    case TitleBarAction::Maximise: return ui::ViewportCommand::Maximise;
    case TitleBarAction::Restore:
    case TitleBarAction::RestoreAlt: return ui::ViewportCommand::LeaveMaximised;
    case TitleBarAction::Minimise: return ui::ViewportCommand::Minimise;
    case TitleBarAction::Close: return ui::ViewportCommand::Close;
    }
    return std::nullopt;
}

}  // namespace vantoril::window

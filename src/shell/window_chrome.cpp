#include "shell/window_chrome.h"

#include <algorithm>

#include "shell/notification_strip.h"

namespace vantoril::window {

using ui::CaptionButton;

std::optional<WorkspaceBand> workspace_band(ui::Rect free_area, float screen_top, float screen_right) {
    float right = std::min(screen_right, free_area.right);
    if (!(right - free_area.left > 0.0f)) return std::nullopt;
    return WorkspaceBand{{free_area.left, screen_top, right, screen_top + kWorkspaceBandHeight},
                         screen_right < free_area.right};
}

SettingsPageAreas settings_page_areas(ui::Rect central, float card_height) {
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
    out.band = workspace_band(free_area, screen.top, screen.right);
    out.central = free_area;
    if (!remote_workspace_open) {
        const float strip_top = std::max(screen.bottom - kStripHeight, bar_bottom);
        out.strip = ui::Rect{free_area.left, strip_top, free_area.right, screen.bottom};
        out.central.bottom = strip_top;
    } else {
        out.remote_window = free_area;
        out.central.top = std::min(free_area.top + kRemoteWindowTitleHeight, free_area.bottom);
    }
    return out;
}

std::string_view caption_button_hover(CaptionButton button) {
    switch (button) {
    case CaptionButton::Maximise: return "Maximise";
    case CaptionButton::Restore:
    case CaptionButton::RestoreAlt: return "Restore";
    case CaptionButton::Minimise: return "Minimise";
    case CaptionButton::Close: return "Close";
    }
    return "";
}

std::vector<CaptionButton> caption_buttons(bool maximised) {
    return {CaptionButton::Minimise, maximised ? CaptionButton::Restore : CaptionButton::Maximise,
            CaptionButton::Close};
}

std::optional<ui::ViewportCommand> viewport_command(std::optional<CaptionButton> clicked) {
    if (!clicked) return std::nullopt;
    switch (*clicked) {
    case CaptionButton::Maximise: return ui::ViewportCommand::Maximise;
    case CaptionButton::Restore:
    case CaptionButton::RestoreAlt: return ui::ViewportCommand::LeaveMaximised;
    case CaptionButton::Minimise: return ui::ViewportCommand::Minimise;
    case CaptionButton::Close: return ui::ViewportCommand::Close;
    }
    return std::nullopt;
}

}  // namespace vantoril::window

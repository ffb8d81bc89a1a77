#pragma once
// The window's own frame: the fixed sizes of its areas, the order in which a
// frame creates them and where each lies, the workspace band and what the
// caption buttons ask of the window.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/remote_sections.h"
#include "ui/chrome_shapes.h"
#include "ui/color.h"
#include "ui/geometry.h"

namespace vantoril::window {

inline constexpr float kTitleBarHeight = 41.0f;
inline constexpr float kSidebarWidth = 232.0f;
inline constexpr float kWorkspaceBandHeight = 40.0f;

struct WorkspaceBand {
    ui::Rect rect;
    bool screen_edge_inside = false;  // the screen's right edge lies left of the free area's
    friend bool operator==(const WorkspaceBand&, const WorkspaceBand&) = default;
};
// The band over the title bar, from the free area's left edge to the nearer of
// the screen's and the free area's right edges; none when that is not wide.
std::optional<WorkspaceBand> workspace_band(ui::Rect free_area, float screen_top, float screen_right);

// Where the areas of a frame lie on the screen: the title bar across the top,
// the sidebar down the left under it, the notification strip along the
// bottom beside the sidebar (local workspaces only), the central area in what
// is left, and the band over the title bar beside the sidebar.
struct FrameLayout {
    ui::Rect title_bar;
    ui::Rect sidebar;
    std::optional<ui::Rect> strip;
    ui::Rect central;
    std::optional<WorkspaceBand> band;
    // An open remote workspace's window: its title row above `central`.
    std::optional<ui::Rect> remote_window;
    friend bool operator==(const FrameLayout&, const FrameLayout&) = default;
};
FrameLayout frame_layout(ui::Rect screen, bool remote_workspace_open);

// The application settings page: the product account card at its top (it
// scrolls within its part), the providers' settings below.
struct SettingsPageAreas {
    ui::Rect account;
    ui::Rect providers;
};
inline constexpr float kAccountCardHeight = 320.0f;
// `card_height`: the card's part, at most the page.
SettingsPageAreas settings_page_areas(ui::Rect central, float card_height = kAccountCardHeight);

// ---- caption buttons

// "Minimise", "Maximise", "Restore" and "Close".
std::string_view caption_button_hover(ui::TitleBarAction button);
// The buttons of the top bar, left to right: minimise, then maximise or
// restore as the window is, then close.
std::vector<ui::TitleBarAction> caption_buttons(bool maximised);

std::optional<ui::ViewportCommand> viewport_command(std::optional<ui::TitleBarAction> clicked);

inline constexpr ui::Color32 kCaptionHoverFill = ui::Color32::rgb(0x1E1E21);
inline constexpr ui::Color32 kCaptionCloseHoverFill = ui::Color32::rgb(0x9A485B);

}  // namespace vantoril::window

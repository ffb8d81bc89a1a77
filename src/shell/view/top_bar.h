#pragma once
// The top bar: the wordmark at the left; at the right the workspace actions,
// "＋ agent", the workspace's counters, the application's capacity and the caption buttons.
#include <optional>

#include "ui/chrome_shapes.h"
#include "ui/geometry.h"
#include "core/central_views.h"
#include "core/window_state.h"
#include "shell/view/terminal_launch_dialog.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr float kTopBarMarginX = 12.0f;
inline constexpr float kTopBarSpacing = 9.0f;
inline constexpr float kCountTextSize = 11.0f;

struct TopBarModel {
    bool maximised = false;
    bool has_workspace = false;  // the workspace menu opens only for a workspace
    AgentCounts counts;
    std::string capacity;  // "n/32 active" across the application
    // "＋ agent" for the selected room, beside the workspace actions; none
    // without a room to add to.
    std::optional<AddAgentMenuModel> add_agent;
    // Where the workspace band's tabs end over the bar: the counters give way
    // so that the controls stay clear of them.
    float band_right = 0.0f;
};

struct TopBarActions {
    std::optional<ui::CaptionButton> caption;
    std::optional<WorkspaceMenuItem> menu_item;
    AddAgentMenuActions add_agent;
    // The left edge of what the bar drew at its right end.
    float content_left = 0.0f;
};

// The caption buttons' rectangles in a bar, left to right as caption_buttons
// orders them: 34 × 40 each, ending at the bar's inner right edge.
std::vector<ui::Rect> caption_button_rects(ui::Rect bar, std::size_t count);

// The right end's parts from the right: the caption buttons, the capacity
// and a separator, the workspace's "<n> active" and "<n> rooms" and a
// separator, "＋ agent", then "⋯". While "⋯" would reach left of
// `keep_clear`, the workspace's counters are left out, then the capacity.
struct TopBarWidths {
    float capacity = 0.0f;  // 0: none
    float active = 0.0f;
    float rooms = 0.0f;
    float add_agent = 0.0f;  // 0: no "＋ agent"
};
struct TopBarPlaces {
    std::vector<ui::Rect> captions;
    std::optional<float> capacity;     // the text's left edge
    std::optional<float> capacity_rule;  // the separator's
    std::optional<float> active, rooms;
    float counts_rule = 0.0f;
    std::optional<float> add_agent;  // the button's left edge
    float menu = 0.0f;               // "⋯"'s left edge
};
TopBarPlaces top_bar_places(ui::Rect bar, std::size_t captions, const TopBarWidths& widths, float keep_clear);

TopBarActions draw_top_bar(ui::Frame& frame, ui::Rect bar, const TopBarModel& model);

}  // namespace vantoril::window::view

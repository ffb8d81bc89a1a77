#pragma once
// The top bar: the wordmark at the left; at the right the workspace actions,
// "＋ agent", "＋ tab", the workspace's counters, the application's capacity and the caption buttons.
#include <optional>
#include <span>

#include "ui/chrome_shapes.h"
#include "ui/geometry.h"
#include "ui/text_layout.h"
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
    // "＋ tab", shown with a workspace; drawn active while the "New tab" window is open.
    bool new_tab = false;
    bool new_tab_open = false;
    // Where the workspace band's tabs end over the bar: the counters give way
    // so that the controls stay clear of them.
    float band_right = 0.0f;
};

struct TopBarActions {
    std::optional<ui::TitleBarAction> caption;
    std::optional<WorkspaceMenuItem> menu_item;
    AddAgentMenuActions add_agent;
    bool open_new_tab = false;  // "＋ tab" was clicked
    // The left edge of what the bar drew at its right end.
    float content_left = 0.0f;
    // The left edge of the window controls with the capacity and its separator.
    float controls_left = 0.0f;
};

// The caption buttons' rectangles in a bar, left to right as caption_buttons
// orders them: 34 × 40 each, ending at the bar's inner right edge.
std::vector<ui::Rect> caption_button_rects(ui::Rect bar, std::size_t count);

// The right end's parts from the right: the caption buttons, the capacity
// and a separator, the workspace's "<n> active" and "<n> rooms" and a
// separator, "＋ tab", "＋ agent", then "⋯". While "⋯" would reach left of
// `keep_clear`, the workspace's counters are left out, then the capacity.
struct TopBarWidths {
    float capacity = 0.0f;  // 0: none
    float active = 0.0f;
    float rooms = 0.0f;
    float add_agent = 0.0f;  // 0: no "＋ agent"
    float new_tab = 0.0f;    // 0: no "＋ tab"
};
struct TopBarPlaces {
    std::vector<ui::Rect> captions;
    std::optional<float> capacity;     // the text's left edge
    std::optional<float> capacity_rule;  // the separator's
    std::optional<float> active, rooms;
    float counts_rule = 0.0f;
    std::optional<float> new_tab;    // "＋ tab"'s left edge
    std::optional<float> add_agent;  // the button's left edge
    float menu = 0.0f;               // "⋯"'s left edge
};
TopBarPlaces top_bar_places(ui::Rect bar, std::size_t captions, const TopBarWidths& widths, float keep_clear);

inline constexpr std::string_view kNewTabLabel = "\uFF0B tab";
inline constexpr std::string_view kNewTabRest = " tab";  // after the painted plus
inline constexpr float kNewTabTextSize = 11.5f;
inline constexpr std::string_view kNewTabHover = "Describe a tab; an agent builds it into this workspace";
inline constexpr ui::Color32 kNewTabAccent = ui::Color32::rgb(0xFF4AC4);
// "＋ tab"'s width: the plus one em wide, then " tab" measured `rest_width` wide at 11.5 points.
inline float new_tab_button_width(float rest_width) { return kNewTabTextSize + rest_width + 4.0f; }

// The title bar's right end: the close, maximise or restore and minimise
// buttons in `places.captions` (drawn rightmost first; an activated one is
// written to `action`), then, when it has a place, the capacity label with
// its hover text and a #202024 separator. Returns the group's left edge.
// No action is an empty `action`. The update control is drawn by the window
// after the bar, since the shell does not reach the updates feature.
float draw_title_bar_controls(ui::Frame& frame, const TopBarPlaces& places, std::span<const ui::TitleBarAction> buttons,
                              const ui::Galley& capacity, std::optional<ui::TitleBarAction>& action);
// The selected workspace's counters, "<n> active" and "<n> rooms" (11 points,
// laid out by the caller), and the rule before them, where the bar left room.
void draw_workspace_agent_counts(ui::Frame& frame, const TopBarPlaces& places, const ui::Galley& active,
                                 const ui::Galley& rooms, float centre);

TopBarActions draw_top_bar(ui::Frame& frame, ui::Rect bar, const TopBarModel& model);

}  // namespace vantoril::window::view

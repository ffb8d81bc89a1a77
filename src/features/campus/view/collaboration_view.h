#pragma once
// The collaboration editors in the window: the collaboration board of a
// workspace's agents (each desk card with its role toggles and links button,
// links drawn between the cards, a click on a card picking a route's
// target), the WORKFLOW LINKS popup with the route form, the route banner,
// the "Choose destination role" window and the LINK DETAILS panel with its
// rule editor. Each frame returns at most one command.
#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "features/campus/collaboration_editors.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::campus::view {

// The saved rule of a link: bold "Current saved rule · " and its trigger,
// then the rule's text.
void draw_saved_rule_card(ui::Frame& frame, const LinkRule& rule);

// ---- where things lie (the board sits under the campus page's room list)

inline constexpr float kBoardTopOffset = 176.0f;
inline constexpr float kBoardPadding = 16.0f;
inline constexpr float kBoardHeadingHeight = 34.0f;
inline constexpr float kArcSpace = 70.0f;
inline constexpr float kDeskCardWidth = 440.0f;
inline constexpr float kDeskCardHeight = 124.0f;
inline constexpr float kDeskCardGap = 40.0f;
inline constexpr float kDeskCardPadding = 12.0f;
inline constexpr float kLinksButtonWidth = 96.0f;
inline constexpr float kDetailsDefaultHeight = 280.0f;

struct BoardLayout {
    ui::Rect board;
    ui::Rect heading;
    std::vector<ui::Rect> cards;
    ui::Rect details;  // the link details panel along the bottom, when open
};
BoardLayout collaboration_board_layout(ui::Rect central, std::size_t cards, bool details_open,
                                       std::optional<float> details_height = std::nullopt);

// The LINK DETAILS panel's height over `available` points: the dragged
// height, else 280, within min(x, 100) to x, where x = max(0.6 × available, 120).
float link_details_panel_height(float available, std::optional<float> dragged);
// The colour of a rule participant's role name in the LINK DETAILS panel:
// the role's colour, "Any role" in the muted #A0A0AA.
ui::Color32 rule_participant_colour(std::optional<storage::Specialty> role);

// The strip along the panel's top edge that resizes it.
inline constexpr float kDetailsResizeGrip = 6.0f;

struct DeskCardLayout {
    ui::Rect name;
    ui::Rect detail;
    float icon = 28.0f;
    std::vector<ui::Rect> toggles;  // eight, in specialty order
    ui::Rect links_button;
};
DeskCardLayout desk_card_layout(ui::Rect card);

// An agent card's collaboration row: eight role toggles and the links button.
struct CollaborationRowLayout {
    float icon = 28.0f;
    std::vector<ui::Rect> toggles;
    ui::Rect links_button;
};
CollaborationRowLayout collaboration_row_layout(ui::Rect row);

inline constexpr float kPopupPadding = 12.0f;
inline constexpr float kPopupMinWidth = 366.0f;
inline constexpr float kLinkRowHeight = 146.0f;
inline constexpr float kRoleTileWidth = 78.0f;
inline constexpr float kRoleTileHeight = 80.0f;
inline constexpr float kDirectionTileHeight = 74.0f;
inline constexpr float kChooseButtonHeight = 38.0f;

struct WorkflowPopupLayout {
    ui::Rect window;
    ui::Rect heading;
    ui::Rect links_area;               // where the link rows scroll
    std::vector<ui::Rect> link_rows;  // unscrolled
    ui::Rect add_heading;
    std::vector<ui::Rect> role_tiles;  // "Any role" first
    ui::Rect directions[3];
    ui::Rect label_field;
    ui::Rect choose_button;
    ui::Rect footer;
};
// Below the links button when it fits the display, else beside it (right,
// then left), kept on the display. `source_tiles`: "Any role" and the
// subject's roles.
WorkflowPopupLayout workflow_popup_layout(ui::Rect button, float width, std::size_t links, std::size_t source_tiles,
                                          ui::Vec2 display);

// ---- the route banner

// Items of the given sizes laid left to right from `origin`, `gap.x` apart;
// an item that would pass `right` starts a new line `gap.y` below the
// tallest of the line before. Each item is centred in its line's height.
std::vector<ui::Rect> lay_out_wrapping_row(ui::Vec2 origin, float right, const std::vector<ui::Vec2>& sizes,
                                           ui::Vec2 gap);

// The route banner in `row`: the source role's icon (when the form had one),
// the hint and the "Cancel link" button, wrapping within the row's width.
struct RouteBannerLayout {
    std::optional<ui::Rect> icon;
    ui::Rect hint;
    ui::Rect cancel;
    float bottom = 0.0f;
};
RouteBannerLayout route_banner_layout(ui::Rect row, bool has_source_role);

// ---- the board

struct BoardInput {
    const CollaborationViewInput* input = nullptr;  // subject none; cards set their own
    double now = 0.0;                               // seconds, monotonic
    float* scroll = nullptr;                        // the host's scroll of the desk cards
};

// Draws the board over `central` and runs the editors in their order: route
// builder check, link details, destination picker, cards. The returned
// command is for the host to execute.
std::optional<CollaborationCommand> draw_collaboration_board(ui::Frame& frame, ui::Rect central, CollaborationEditors& editors,
                                                             const BoardInput& board);

// The hooks for a host that draws the desks itself (the campus canvas, an
// agent card): the route banner along the top of `central`, the LINK
// DETAILS panel along its bottom and the destination window, with the
// overlay's route fields set; the desks' clicks go to `editors.canvas_pick`
// and link clicks to `request_link_details`.
std::optional<CollaborationCommand> draw_collaboration_editors(ui::Frame& frame, ui::Rect central, CollaborationEditors& editors,
                                                               const CollaborationViewInput& input,
                                                               CampusCollaborationOverlay& overlay);
// An agent card's collaboration section in `row` (its toggles, links button
// and WORKFLOW LINKS popup); `input.subject` is the card's agent.
std::optional<CollaborationCommand> draw_agent_card_collaboration(ui::Frame& frame, ui::Rect row, CollaborationEditors& editors,
                                                                  const CollaborationViewInput& input, double now,
                                                                  bool may_command = true);

}  // namespace vantoril::campus::view

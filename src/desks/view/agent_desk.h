#pragma once
// The desk of a structured agent in the central area: its identity card, the
// provider and model with the provider's last word, the stop, restart and
// removal controls, and the close tab on the desk's left edge.
#include <functional>
#include <optional>
#include <string>

#include "ui/geometry.h"
#include "desks/agent_sessions.h"
#include "desks/view/identity_card.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr float kAgentDeskMarginX = 28.0f;
// A desk narrower than this (the chat inspector's panel) keeps smaller margins.
inline constexpr float kAgentDeskNarrowWidth = 600.0f;
inline constexpr float kAgentDeskNarrowMarginX = 16.0f;
inline constexpr float kAgentDeskMarginY = 24.0f;
inline constexpr float kAgentDeskCardMaxWidth = 640.0f;
inline constexpr float kAgentDeskButtonWidth = 250.0f;
inline constexpr float kAgentDeskButtonHeight = 30.0f;
inline constexpr float kAgentDeskButtonGap = 10.0f;
inline constexpr float kAgentDeskNarrowButtonHeight = 26.0f;
// The provider lines and the desk's buttons stand beside the identity card
// when this much width is left there, else under it.
inline constexpr float kAgentDeskSideMinWidth = 300.0f;
inline constexpr float kAgentDeskSideGap = 16.0f;
// Between the desk's card and the inspector under it; 12 in a narrow desk.
inline constexpr float kAgentDeskInspectorGap = 20.0f;
inline constexpr float kAgentDeskNarrowInspectorGap = 12.0f;

// The side margin of a desk `width` wide, and the gap under its card.
float agent_desk_margin_x(float width);
float agent_desk_inspector_gap(float width);

// Where the card's pieces lie in the area; the same every frame.
struct AgentDeskLayout {
    ui::Rect card;
    ui::Rect identity;    // the identity card
    ui::Vec2 name;        // top-left of the name field
    ui::Vec2 status_dot;  // a point of the status icon that every state paints
    ui::Rect retire;
    bool beside = false;  // the lines and buttons stand right of the identity card
    float line_width = 0.0f;
    ui::Vec2 provider;    // provider and model line (and, under the card, the status)
    ui::Vec2 status;      // beside the card: the status on a line of its own
    ui::Vec2 detail;      // the provider's last word (a narrow desk: on the provider line's place)
    ui::Vec2 note;
    ui::Rect first_button;   // "Stop agent" while running, else "Restart agent"
    ui::Rect second_button;  // "Restart agent" while running, else the removal
    ui::Rect close_button;   // the close tab: leaves the desk
};
AgentDeskLayout agent_desk_layout(ui::Rect area);
// The layout with the card's pieces moved `lift` up (out of view above the
// area where the inspector's card needs the room); the close tab stays.
AgentDeskLayout agent_desk_layout(ui::Rect area, float lift);

// The clip of the desk's bounded content: the parent's clip narrowed to the
// panel's left and right edges, so that wide content never paints beside it.
ui::Rect bounded_content_clip(ui::Rect parent_clip, ui::Rect panel);

// With `inspector`, the inspector panel draws the identity card from `card`
// and the conversation under it, inside the desk's window; without one the
// card is drawn here. True in `closed` when the close tab was clicked.
// `lift`: the card's pieces move up so far (inspector_lift_of).
AgentDeskRequest draw_agent_desk(ui::Frame& frame, ui::Rect area, const AgentDeskContent& content,
                                 const IdentityCardInputs& card, const std::function<void()>& inspector = {},
                                 float lift = 0.0f);

}  // namespace vantoril::window::view

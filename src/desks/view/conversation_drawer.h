#pragma once
// The drawer at the bottom of an agent's inspector: the card of the request
// the agent waits on, the composer, the provider settings and the context
// gauge, and for Claude Code the task panel above them.
#include <optional>

#include "ui/geometry.h"
#include "desks/agent_approvals.h"
#include "desks/agent_sessions.h"
#include "desks/view/conversation_setup.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr float kDrawerGap = 8.0f;
inline constexpr float kDrawerNoteHeight = 18.0f;
inline constexpr float kDrawerSettingsHeight = 66.0f;  // caption and card picker
inline constexpr float kDrawerGaugeHeight = 24.0f;
inline constexpr float kDrawerCardHeight = 92.0f;
// What the drawer leaves above it at least, for the toolbar, the collapsed
// sections and a transcript of its smallest height; a tall card or task
// panel gives way to it.
inline constexpr float kInspectorFlowMinHeight = 110.0f;
// What the transcript keeps beside a card that needs its whole height.
inline constexpr float kInspectorFlowLeastHeight = 40.0f;
inline constexpr float kDrawerTaskMinHeight = 116.0f;

// The drawer's pieces, laid out from the bottom of `region` up.
struct DrawerLayout {
    ui::Rect drawer;    // all of it
    ui::Rect tasks;     // the task panel; empty without one
    ui::Rect card;      // the pending request's card; empty without one
    ui::Rect composer;  // status line, editor and footer
    ui::Rect note;      // the waiting or working note
    ui::Rect settings;  // model, effort and permissions
    ui::Rect gauge;     // the context gauge
};
// `settings`: the provider has a settings row (Claude Code has none here).
// `card_least`: the card's height below which its text and buttons overlap.
DrawerLayout conversation_drawer_layout(ui::Rect region, bool has_card, float task_height = 0.0f,
                                        float card_height = kDrawerCardHeight, bool settings = true,
                                        float card_least = kDrawerCardHeight);

// The task panel's height: none without tasks to show.
float conversation_drawer_task_height(ui::Rect region, const AgentSessionState& s);
// The drawer of this conversation with this card (or none): the inspector
// fits the transcript above it and the drawer draws in it.
DrawerLayout conversation_drawer_layout_of(ui::Rect region, const AgentSessionState& s, const ApprovalCard* card);

// What the drawer asked of the inspector this frame.
struct DrawerOutcome {
    std::optional<ApprovalAnswer> answer;   // the card's answer
    std::optional<CodexFooterChoice> codex;  // the Codex footer's choices
};

// `region` is the inspector's part below the identity card. `enabled`: the provider is
// initialised, the conversation exists and is not stopped.
DrawerOutcome draw_conversation_drawer(ui::Frame& frame, ui::Rect region, AgentSessionState& s,
                                       const ApprovalCard* card, bool enabled);

}  // namespace vantoril::window::view

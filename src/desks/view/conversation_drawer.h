#pragma once
// The drawer at the bottom of an agent's inspector: the card of the request
// the agent waits on, the composer, the provider settings and the context
// gauge, and for Claude Code the task panel above them.
#include <optional>
#include <string>

#include "ui/geometry.h"
#include "desks/agent_approvals.h"
#include "desks/agent_sessions.h"
#include "desks/view/conversation_setup.h"
#include "providers/provider_table.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr float kDrawerGap = 8.0f;
inline constexpr float kDrawerNoteHeight = 18.0f;
inline constexpr float kDrawerSettingsHeight = 66.0f;  // caption and card picker
inline constexpr float kDrawerGaugeHeight = 24.0f;
inline constexpr float kDrawerCardHeight = 92.0f;
inline constexpr float kDrawerTaskMinHeight = 116.0f;

// An inspector region lower than this (a short window), or one that shows a
// card or a task panel, has a compact drawer: the settings row without
// captions, a two-line editor, no footer line and a lower gauge row.
inline constexpr float kDrawerCompactBelow = 420.0f;
inline constexpr float kDrawerSettingsCompactHeight = 34.0f;
inline constexpr float kDrawerGaugeCompactHeight = 18.0f;
// The transcript's reading room above the drawer: rows of text, beside any
// card, task panel or setup form; six in a tall inspector, three in a short one.
inline constexpr float kTranscriptLineHeight = 24.0f;
inline constexpr float kTranscriptRowPadding = 30.0f;
inline constexpr int kReadingLines = 6;
inline constexpr int kReadingLinesShort = 3;
// The toolbar row and its line, above the transcript when nothing else is.
inline constexpr float kInspectorHeadHeight = 34.0f;
// The flow's gap above the drawer.
inline constexpr float kInspectorFlowGap = 10.0f;
// A card given less than its least height scrolls, keeping this much in view.
inline constexpr float kDrawerCardScrollMin = 56.0f;
// A card and a task panel together in a short region each keep this much
// in view at least, scrolling, so the transcript keeps its reading lines.
inline constexpr float kDrawerSharedScrollMin = 28.0f;
// The task panel's frame and header around its list.
inline constexpr float kDrawerTaskChrome = 44.0f;

// A Codex drawer's request card keeps within 30% of the inspector's height,
// at most 180 points; a taller card scrolls in its place. Its details, once
// opened, keep their own lines beyond the limit.
inline constexpr float kCodexDrawerShare = 0.3f;
inline constexpr float kCodexDrawerMaxHeight = 180.0f;
float codex_drawer_height_limit(float available);

bool drawer_compact(ui::Rect region, bool card_or_tasks = false);
// A short region with a card or a task panel folds the settings row, the note
// line and the gauge away until the card is answered and the tasks are done:
// the desk's card above leaves no room for them beside the reading lines.
bool drawer_folded(ui::Rect region, bool card_or_tasks);
// The transcript's reading lines in this region, with their row's padding.
float transcript_reading_height(ui::Rect region);
// What the drawer leaves above it at least beside a card that keeps more
// (open details): the toolbar row and three reading lines.
float inspector_reading_least(ui::Rect region);
// What the drawer leaves above it at least: the toolbar row and the
// transcript's reading lines. Taller rows above the transcript (sections, a
// setup form) scroll with it.
float inspector_reading_height(ui::Rect region);

// The drawer's pieces, laid out from the bottom of `region` up.
struct DrawerLayout {
    ui::Rect drawer;    // all of it
    ui::Rect tasks;     // the task panel; empty without one
    ui::Rect card;      // the pending request's card; empty without one
    ui::Rect composer;  // status line, editor and footer
    ui::Rect note;      // the waiting or working note
    ui::Rect settings;  // model, effort and permissions
    ui::Rect gauge;     // the context gauge
    ui::Rect credits;   // the "Credits" row, below the gauge; empty without one
};
// `settings`: the provider has a settings row (Claude Code has none here).
// `card_least`: the height the card keeps while the transcript keeps three
// lines (`drawer_card_least`); beyond that it gives way to the transcript's
// reading lines and scrolls.
DrawerLayout conversation_drawer_layout(ui::Rect region, bool has_card, float task_height = 0.0f,
                                        float card_height = kDrawerCardHeight, bool settings = true,
                                        float card_least = kDrawerCardHeight, bool credits = false);

// An ACP conversation's drawer shows its credits for Kiro CLI, which meters
// them, and for any provider whose latest usage report carried a figure.
bool acp_drawer_shows_credits(providers::ProviderCli provider, bool codex, std::optional<double> latest_credits);
// The "Credits" row's text: the latest report's figure with two decimals, or
// that the connection does not expose it.
std::string acp_credits_text(std::optional<double> latest_credits);

// The card's title, its buttons and a few lines of its text between them
// (of open details more), which scrolls.
float drawer_card_least(const ApprovalCard& card, float width, bool details, bool error_row = false);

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

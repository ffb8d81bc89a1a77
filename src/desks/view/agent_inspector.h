#pragma once
// The inspector of a structured agent's desk: its identity card, the setup
// error, the toolbar row with the diagnostics toggle, the diagnostics, the
// setup form, the transcript filling the middle and the conversation drawer
// at the bottom.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/geometry.h"
#include "desks/agent_approvals.h"
#include "desks/agent_sessions.h"
#include "core/room_agents.h"
#include "desks/view/console_toolbar.h"
#include "desks/view/conversation_drawer.h"
#include "desks/view/identity_card.h"
#include "desks/view/media_preview.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr std::string_view kStartingProvider = "Starting provider\u2026";
// "<provider> uses its provider-owned local sign-in. …", shown before an ACP conversation exists.
std::string sign_in_note(std::string_view provider);

inline constexpr float kInspectorBottomMargin = 16.0f;

inline constexpr std::string_view kHistoryTrimmed = "Older display history was trimmed to keep memory bounded.";

// The inspector's part of the desk's area, the desk's top part moved `lift`
// up out of view.
ui::Rect inspector_region(ui::Rect area, float lift = 0.0f);
// How far the desk's top part (identity card, provider lines, Stop and
// Restart) moves up out of view so that the drawer's card, laid out by
// `layout_of` in a region, is `need` high beside the transcript's lines, or
// as high as it gets without the top part: the top part takes the room that
// is left, not the card.
float inspector_lift(ui::Rect area, float need, const std::function<DrawerLayout(ui::Rect)>& layout_of);
// The lift for this conversation and its pending card (none: 0).
float inspector_lift_of(ui::Rect area, const AgentSessionState& s, const ApprovalCard* card);
// The region keeps this much of the area above it however far the top part moves.
inline constexpr float kInspectorLiftTopMargin = 8.0f;

inline constexpr std::string_view kAccountSwitching = "Account-switch policy";
inline constexpr float kAccountSwitchingHeight = 210.0f;
inline constexpr float kAccountSwitchingMinHeight = 100.0f;
// The transcript is drawn only where it has its smallest height.
inline constexpr float kTranscriptMinHeight = 48.0f;

// The open "Account-switch policy" section's height, from the height left under
// its bar: at most half of it, so that the transcript below keeps the other
// half, never below the section's own smallest height nor above its full one.
float account_switching_height(float space_left);

// What an agent whose queued work is paused shows above its conversation.
inline constexpr std::string_view kAgentPaused =
    "Agent paused. Send a prompt or enable queued work to continue. Restart does not replay previous work.";
inline constexpr std::string_view kSavedHandoff = "Saved account-switch handoff";
inline constexpr std::string_view kHandoffReview =
    "Review current files and prior outcomes before continuing. This text is not automatically replayed after "
    "restart.";
inline constexpr std::string_view kCopyHandoff = "Copy handoff into prompt";
inline constexpr std::string_view kEnableQueuedWork = "Enable queued work for this agent";
inline constexpr float kPausedNoticeTextSize = 12.0f;

// The handoff note: the saved handoff, editable here, and the button that
// puts a copy of it in the composer (nothing is sent).
void draw_handoff_note(AgentSessionState& s);
// The paused notice at the top of `region`; the bottom of what it drew.
float draw_paused_notice(ui::Frame& frame, ui::Rect region, AgentSessionState& s);

// The text with "Dismiss" beside it in one row; dismissing empties it.
// Nothing while the text is empty.
void draw_dismissible_error(std::string& text);

// "error reported" when the provider reported an error, else "output
// available" when its standard error holds more than white space, else
// "nothing received yet".
DiagnosticsState diagnostics_state(bool error_reported, std::string_view stderr_text);

// What the inspector asks of its host this frame. A plain value returned by
// copy: no toolkit memory holds it, so no copying helper is needed.
struct InspectorOutcome {
    std::optional<ApprovalAnswer> answer;  // the request card's answer
    // Where the account switching settings go when their section is open.
    std::optional<ui::Rect> account_switching;
    // Retire was confirmed: the provider is stopped and the session marked
    // stopped and retired; the desk view drops it.
    bool retired = false;
    // The name field's events of the frame (kInspectorName…).
    std::uint32_t flags = 0;
};
// The name field took the keyboard focus.
inline constexpr std::uint32_t kInspectorNameFocused = 1u << 0;
// The name is being edited: the desk shows its inline rename for this agent.
inline constexpr std::uint32_t kInspectorRenameShown = 1u << 8;
// The edit ended (committed or cancelled): the desk ends its inline rename.
inline constexpr std::uint32_t kInspectorRenameHidden = 1u << 16;
// The flags of the name field's events of a frame; `renaming`: the desk's
// inline rename already targets this agent. An edit that began and ended in
// one frame changed nothing to keep: it asks for no rename to show.
std::uint32_t inspector_name_flags(const IdentityCardRequests& requests, bool renaming);

// What the desk prepares for the panel besides the identity card.
struct InspectorInputs {
    // The agent's manager role in its own workspace: 0 none, 1 its room's, 2 the workspace's.
    std::uint8_t manager_scope = 0;
    // The desk's inline rename already targets this agent.
    bool renaming = false;
    // The agent's workspace as the desk gathered it this frame; none when the
    // agent's workspace is gone.
    std::optional<InspectedWorkspace> workspace;
    // The agent's collaboration section in the given row, from `workspace`;
    // the command it built, if any.
    std::function<std::optional<workspace_net::Action>(ui::Rect, const InspectedWorkspace&)> collaboration;
};
inline constexpr float kInspectorCollaborationHeight = 42.0f;
// The collaboration section's row at `top` of the panel's flow.
ui::Rect inspector_collaboration_row(ui::Rect region, float top);

// The panel of one structured agent, drawn inside the desk's panel window
// over `area`: the identity card at the desk's card place (drawn from
// `card`, whose requests the desk view reads after: the panel takes the
// interrupt and retire requests itself and clears them), the retire
// confirmation while it is asked, then the conversation under the card.
// `account_switching`: the agent runs and offers the section.
// The command the collaboration section built goes into the session's
// pending command, replacing one already there. The name field's events come
// back in the outcome's flags; the desk acts on them.
InspectorOutcome inspector_panel(ui::Frame& frame, ui::Rect area, AgentSession& session, const IdentityCardInputs& card,
                                 const ApprovalCard* approval, MediaPreviewSlot& media, bool account_switching,
                                 const InspectorInputs& inputs = {});

}  // namespace vantoril::window::view

#pragma once
// What the agent inspector's cards show and ask for, apart from drawing: the
// card style's numbers and colours, the pickers' sizes and texts, the model,
// effort and permission controls' states, the identity card's requests and
// what its host does with them, and the notification cards' decision buttons.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/codex/codex_models.h"
#include "agents/provider_conversation.h"
#include "agents/settings_view.h"
#include "json/value.h"
#include "providers/maintenance.h"
#include "base/color.h"
#include "base/geometry.h"
#include "core/desk_facts.h"
#include "core/notices.h"
#include "storage/provider_account.h"

namespace vantoril::window {

// ---- card style

inline constexpr float kCardStyleFontSize = 13.0f;
inline constexpr float kCardStyleCaptionSize = 11.0f;
inline constexpr Color32 kCardStyleText = Color32::rgb(0xEFF2F7);
inline constexpr Color32 kCardStyleCaption = Color32::rgb(0xA9B2C2);
inline constexpr Color32 kCardStyleBorder = Color32::rgb(0x393F4A);
inline constexpr Color32 kCardStyleFill = Color32::rgb(0x191C22);
inline constexpr Color32 kCardStyleHoverFill = Color32::rgb(0x222831);
inline constexpr Color32 kCardStyleHoverBorder = Color32::rgb(0x678CAB);
inline constexpr Color32 kCardStyleActiveFill = Color32::rgb(0x27313D);
inline constexpr Color32 kCardStyleActiveBorder = Color32::rgb(0x8DC2EF);
inline constexpr Color32 kCardStyleSelection = Color32::rgb(0x2A3C4D);
inline constexpr Color32 kCardStyleWindowFill = Color32::rgb(0x15181E);

// 36 on a window whose content area is at least 700 wide, 42 on a narrower one.
float card_interactive_height(float content_width);

// The accent of a provider's display name is `provider_accent_color` (desks.h).

// ---- card picker

inline constexpr float kPickerRowHeight = 38.0f;
float card_picker_width(float available_width);
// clamp(content height × 0.5, 80, 280).
float card_picker_list_height(float content_height);
float picker_list_width(float picker_width);
// "Model: Provider default".
std::string card_picker_hover(std::string_view caption, std::string_view current);
// Each offset (x, y) turned by `angle` (radians) about the rectangle's centre.
std::vector<Vec2> rotate_offsets_about_rect_center(Rect rect, float angle, std::span<const Vec2> offsets);
// The chevron's three points about the icon's centre, turned by the opening
// times pi; a fully open list points up.
std::array<Vec2, 3> picker_chevron_points(Rect icon, float open_amount);

// ---- close tab

inline constexpr std::string_view kCloseInspector = "Close inspector";
inline constexpr float kCloseTabWidth = 38.0f;
inline constexpr float kCloseTabHeight = 56.0f;
// The tab's rectangle beside a panel whose top-left corner is `panel`.
Rect close_tab_rect(Vec2 panel);

// ---- inspector side panels

inline constexpr float kTerminalInspectorWidth = 510.0f;
inline constexpr float kTerminalInspectorMinWidth = 330.0f;
inline constexpr float kChatInspectorWidth = 430.0f;
inline constexpr float kChatInspectorMinWidth = 340.0f;

struct InspectorSplit {
    Rect page;
    Rect inspector;
    float width = 0.0f;  // the width kept, within its bounds
    bool operator==(const InspectorSplit&) const = default;
};
// The central area with an inspector on its right: `width` kept at least
// `min_width` and at most the area's width.
InspectorSplit split_for_inspector(Rect central, float width, float min_width);

// ---- model and effort (Codex footer)

inline constexpr std::string_view kEffortAppliesNextTurn = "Applies to the next turn; the current conversation is kept.";
// The selected model's display name, else the identifier, else "Provider default".
std::string codex_model_display(const std::vector<agents::CodexModelChoice>& choices, std::string_view selected);
// The selected effort, or "Default".
std::string codex_effort_display(std::string_view selected);

// How a row of provider controls lays out its columns.
struct ControlColumns {
    int count = 1;       // 1 when stacked
    float width = 0.0f;  // each column's width
    bool operator==(const ControlColumns&) const = default;
};
// ACP row: with a permission policy three columns from 300 on; without one
// two columns from 336 on. Narrower, stacked.
ControlColumns provider_row_columns(float available, float spacing, bool has_policy);
// Codex footer: three columns from 300 on.
ControlColumns codex_footer_columns(float available, float spacing);

// ---- model and effort (ACP)

inline constexpr std::string_view kProviderControlled = "Provider controlled";
inline constexpr std::string_view kNoModelsHover = "This provider session did not advertise selectable models.";
inline constexpr std::string_view kNoEffortHover = "This provider session did not advertise a reasoning-effort setting.";
inline constexpr std::string_view kModelPending = "Model change pending\u2026";
inline constexpr std::string_view kEffortPending = "Effort change pending\u2026";

// A setting change a control asks for: (key, value); the key is "model" or
// "config:" followed by an option id.
using SettingChange = std::pair<std::string, std::string>;

// A model or effort control as it stands this frame: without a picker it
// shows "Provider controlled".
struct SettingControl {
    bool picker = false;
    std::string key;       // the setting key of a change
    std::string pending_key;
    std::string selected;  // the pending value, else the value in use
    std::string current;   // the value in use
    std::string display;
    bool pending = false;
    std::vector<std::pair<std::string, std::string>> rows;  // value, label
    std::vector<std::string> hovers;                        // one per row
    bool operator==(const SettingControl&) const = default;
};
SettingControl acp_model_control(const agents::ConfigOption* option, const agents::SettingsView& settings);
SettingControl acp_effort_control(const agents::ConfigOption* option, const agents::SettingsView& settings);
// The change a picked row asks for: none while pending or when it is the value in use.
std::optional<SettingChange> setting_control_change(const SettingControl& control, std::string_view picked);

// ---- permissions

inline constexpr std::string_view kPermissionListNote =
    "For this agent, from the next turn. Pending requests still need an answer. Saved across restarts.";
inline constexpr std::string_view kFullAccessEntry = "Full access\u2026";
inline constexpr std::string_view kFullAccessNote =
    "Only enable for a trusted task. This choice is saved for this agent; organization restrictions still apply.";
inline constexpr std::string_view kEnableFullAccess = "Enable full access";
inline constexpr Color32 kFullAccessWarning = Color32::rgb(0xFFB20A);
// min(max(content width − 40, 1), 260) and min(max(content width − 40, 1), 280).
float permission_list_min_width(float content_width);
float full_access_body_width(float content_width);
// The picker's result from the list's slot: the mode when it differs from the current one.
std::optional<std::uint8_t> permission_pick_result(std::optional<std::uint8_t> slot, std::uint8_t current);

// The ACP session's policy for permission requests: 0 ask, 1 allow, 2 reject.
inline constexpr std::string_view kAcpPermissionNote =
    "Controls requests sent to Quarryden, not tools already trusted by the provider. Resets on reconnect. "
    "Unsupported choices still require a decision.";
std::string_view acp_policy_current_text(std::uint8_t policy);
std::string_view acp_policy_row_text(std::uint8_t policy);

// ---- identity card

enum class IdentityState : std::uint8_t { Running = 0, Idle = 1, Stopped = 2, Error = 3, Connecting = 4 };
std::string_view identity_state_word(IdentityState state);
Color32 identity_state_color(IdentityState state);
// Running and connecting spin while animations are on.
bool identity_state_spins(IdentityState state, bool animations_on);

// The state a desk's status shows as: working and waiting on the user's
// answer within the turn run; ready, finished, paused and at an account limit are idle; trouble is
// an error; offline is stopped.
IdentityState identity_state_of(DeskStatus status);

// Where the card's header puts its name field and status icon, from the
// card's top-left corner and width.
struct IdentityCardSpots {
    Rect name_field;
    Vec2 status_icon;  // the icon's centre
    Rect retire;
    float height = 0.0f;   // without provider status text
};
IdentityCardSpots identity_card_spots(Vec2 origin, float width);

struct IdentityCardView {
    std::string provider_label;
    std::string agent_name;
    // The runtime environment's name (not a location text) and the second
    // part of its hover text.
    std::string environment_label;
    std::string environment_detail;
    IdentityState state = IdentityState::Idle;
    // The word beside the icon when the desk's own state says more than the
    // state's word (waiting for setup, at a limit, paused); else empty.
    std::string state_word;
    std::uint8_t sprite = 0;
    bool can_interrupt = false;
    bool can_retire = false;
};

// The WSL chip is shown for an environment whose name is at least 3 bytes
// long and starts with "WSL".
bool shows_wsl_chip(std::string_view environment_name);

struct IdentityCardRequests {
    std::uint8_t interrupt_requested = 0;
    std::uint8_t retire_requested = 0;
    std::uint8_t name_focus_gained = 0;
    std::uint8_t name_cancelled = 0;
    std::uint8_t name_committed = 0;
};

// What the card's provider buttons asked for this frame.
struct ProviderControlRequests {
    std::uint8_t update_clicked = 0;
    std::uint8_t restart_clicked = 0;
    std::uint8_t cancel_clicked = 0;
};

inline constexpr std::string_view kInterrupt = "Interrupt";
inline constexpr std::string_view kInterruptHover = "Ask the provider to end the active turn; the session stays";
inline constexpr std::string_view kUpdateCli = "Update CLI";
inline constexpr std::string_view kUpdateCliHover =
    "Install the latest provider in this agent's environment; running agents keep their sessions";
inline constexpr std::string_view kRestartAndResume = "Restart and resume";
inline constexpr std::string_view kRestartHover = "Restart this provider process and load the same saved conversation";
inline constexpr std::string_view kRestartDisabledHover =
    "Finish or interrupt the current turn and resolve pending approvals first. The provider must support loading "
    "saved sessions.";
inline constexpr std::string_view kProviderUpdateOutput = "Provider update output";
inline constexpr float kProviderUpdateOutputHeight = 140.0f;  // at most
inline constexpr std::string_view kCancelUpdate = "Cancel update";
inline constexpr std::string_view kRetire = "Retire";
inline constexpr std::string_view kRetireHover = "Retire this agent: end its provider session";
inline constexpr std::string_view kRenameHover = "Rename this agent";
inline constexpr std::string_view kAgentNameHint = "Agent name";
// An empty update label reads "Update CLI".
std::string_view update_button_label(const providers::ProviderControls& controls);
// The update-output section shows while an update runs or output exists.
bool shows_update_output(const providers::ProviderControls& controls);

// The card's frame: margin 14 from 340 wide, else 10; the right column
// clamp(0.34 × width, 76, 154); the accent line min(52, max(0, width − 32));
// the account picker clamp(0.55 × width, 40, 124).
float identity_card_margin(float width);
float identity_right_column_width(float available);
float identity_accent_line_length(float width);
float identity_account_picker_width(float available);
// The top colour of the background at fx (0 left, 1 right) and a point's
// colour at (fx, fy).
Color32 identity_background_color(float fx, float fy);
// The accent line's colour at hover factor t: #8DC2EF times 0.38 + 0.12 t.
Color32 identity_accent_line_color(float t);

// The Retire button's look.
struct RetireButtonLook {
    Color32 fill;
    Color32 outline;
    Color32 highlight;
    Color32 text;
    bool operator==(const RetireButtonLook&) const = default;
};
RetireButtonLook retire_button_look(bool enabled, bool hovered);

// The provider label of a local agent's card: "Codex", "Kiro", "Cursor",
// "OpenCode" or "Claude".
std::string_view identity_provider_label(providers::ProviderCli provider);

// ---- plan-limit gauges under Retire

struct PlanGauge {
    std::string label;
    bool known = false;
    float percent = 0.0f;
    std::string hover;
    bool operator==(const PlanGauge&) const = default;
};
// Window duration classes, in minutes: five hours, a day, a week, and a month
// of 40000 to 50000 minutes.
bool is_five_hour_window(std::uint64_t minutes);
bool is_day_window(std::uint64_t minutes);
bool is_week_window(std::uint64_t minutes);
bool is_month_window(std::uint64_t minutes);
// "5H", "DAY", "WEEK" and "MONTH", always, from the first window of each
// duration class in the source object's values.
std::vector<PlanGauge> fixed_plan_gauges(const json::Value& source);
// One reported window as a gauge: none unless it lasts 5 hours, a day, a week
// or 30 days and its use is a valid percentage. A scoped window sorts after
// the plain one of its length.
struct PlanWindowItem {
    std::string label;
    unsigned sort_key = 0;  // 0 "5H", 2 "DAY", 4 "WEEK", 6 "MONTH"; +1 with a scope
    float percent = 0.0f;
    std::string hover;
    bool operator==(const PlanWindowItem&) const = default;
};
std::optional<PlanWindowItem> plan_window_item(const json::Value& window);
// The windows among the source object's values, in key order, as items
// (`plan_window_item`); values that are no such window are skipped.
std::vector<PlanWindowItem> collect_rate_limit_rows(const json::Value& source);
// The provider's reported windows, sorted, one per label; else the "PLAN" placeholder.
std::vector<PlanGauge> reported_plan_gauges(const json::Value& source);

// ---- the host's steps after the card

// What the host does with the frame's requests. `renaming`: the host's
// inline rename already targets this agent.
struct IdentityCardEffects {
    bool interrupt = false;
    bool start_rename = false;   // keep the name the field holds now
    bool cancel_rename = false;  // put the kept name back
    bool commit_rename = false;  // submit the field's text to the rename operation
    bool confirm_retire = false;  // show the retire confirmation
    bool operator==(const IdentityCardEffects&) const = default;
};
IdentityCardEffects identity_card_effects(const IdentityCardRequests& requests, bool renaming);

enum class RetireDecision : std::uint8_t { Undecided, Retire, KeepRunning };

// ---- small pieces

// The "Mode" list of an ACP desk: one entry per advertised mode, in order,
// selected when its id is the selected one.
struct ModeChoice {
    std::string id;
    std::string name;
    bool selected = false;
    bool operator==(const ModeChoice&) const = default;
};
std::vector<ModeChoice> acp_mode_choices(const std::vector<agents::SessionChoice>& modes, std::string_view selected);

// ---- decision buttons of notification cards

enum class DecisionRequestKind : std::uint8_t { CodexApproval, AcpPermission, Acknowledgement, Other };
enum class DecisionActionKind : std::uint8_t { AnswerCodexApproval, AnswerAcpPermission, AcknowledgeRequest, OpenTask,
                                               OpenSource, None };

struct DecisionButton {
    std::string kind;  // the key's kind word: "decision", "permission", or empty for a text button
    std::string key;   // the label's key text
    std::string label;
    std::string hover;
    DecisionActionKind action = DecisionActionKind::None;
    std::string value;  // the decision number or option identifier
    bool operator==(const DecisionButton&) const = default;
};

struct DecisionOffer {
    DecisionRequestKind kind = DecisionRequestKind::Other;
    std::vector<std::uint8_t> decisions;                        // Codex approval: offered, in order
    std::vector<std::pair<std::string, std::string>> options;   // ACP: identifier, name
    bool has_source = false;
    bool has_task = false;
};

// The offer of a strip notice: a Codex approval's decisions (its option ids
// are the decision numbers), an ACP permission's options, or for an agent's
// question no decision at all; none for other notices, whose cards keep their
// own buttons.
std::optional<DecisionOffer> decision_offer_of(const Notice& notice);

// "Approve once" … "Cancel turn" and their hover texts; decisions above 4 read empty.
std::string_view approval_decision_label(std::uint8_t decision);
std::string_view approval_decision_hover(std::uint8_t decision);
// The buttons of a card's action row, in order; a click appends the button's
// action (an answer only when the card has a source) and marks the card handled.
std::vector<DecisionButton> approval_decision_buttons(const DecisionOffer& offer);

}  // namespace vantoril::window

#pragma once
// A room's "＋ agent" control with its add-agent menu, the campus's rooms
// that carry it, and the "Launch local agent process" window. The window's
// fields are edited in place; what the user asked for comes back as actions.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "providers/provider_table.h"
#include "storage/provider_account.h"
#include "ui/color.h"
#include "ui/geometry.h"
#include "commands/terminal_launch.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr std::string_view kAddAgentLabel = "\uFF0B agent";
inline constexpr std::string_view kTerminalEntry = "Terminal / provider TUI";
// Names the control that starts structured agents: the "＋ agent" beside it.
inline constexpr std::string_view kLaunchDialogIntro =
    "Starts an interactive CLI terminal. Use + agent for Codex, Claude Code, Kiro, Cursor, or OpenCode "
    "conversations with streaming protocol state.";
inline constexpr std::string_view kLaunchDialogTitle = "Launch local agent process";
inline constexpr std::string_view kStartWithAppLabel =
    "Start it with the app (Claude Code continues its last conversation, Codex resumes its last session)";
inline constexpr float kLaunchDialogWidth = 560.0f;
inline constexpr float kAddAgentTextSize = 12.0f;
inline constexpr ui::Color32 kAddAgentColor{255, 74, 196, 255};

// ---- the add-agent menu

struct AddAgentMenuModel {
    providers::PerProvider<bool> located{};  // by provider CLI, catalogue order
};
struct AddAgentMenuActions {
    bool open_launch_dialog = false;
    std::optional<providers::ProviderCli> structured;  // start this provider's structured agent
    bool any() const { return open_launch_dialog || structured.has_value(); }
};

// "＋ agent": a menu button whose popup holds the add-agent menu; true while
// the menu is open. Its size: the plus's em and " agent", 4 points wider and
// taller.
ui::Vec2 add_agent_button_size(ui::Frame& frame);
// The fullwidth plus of "＋ agent" and "＋ tab" has no glyph in the window's
// fonts: its two strokes, one em wide.
void paint_fullwidth_plus(ImDrawList& painter, ui::Rect em, ui::Color32 color);
bool draw_add_agent_button(ui::Frame& frame, std::string_view id, const AddAgentMenuModel& model,
                           AddAgentMenuActions& actions);

// ---- the full-access confirmation of a Codex desk's permission menu

// Codex permission modes by index: read-only, workspace, auto, full access.
inline constexpr std::size_t kCodexFullAccessMode = 3;

// ---- the campus's rooms

struct CampusRoomsModel {
    std::vector<std::string> rooms;
    std::size_t selected_room = 0;
    AddAgentMenuModel menu;
};
struct CampusRoomsActions {
    std::optional<std::size_t> room;  // the room whose menu acted
    AddAgentMenuActions menu;
};
// One line per room of the selected workspace: its name and its "＋ agent".
CampusRoomsActions draw_campus_rooms(ui::Frame& frame, const CampusRoomsModel& model);

// ---- the launch window

struct LaunchDialogModel {
    TerminalLaunchForm* form = nullptr;
    std::span<const LocatedProvider> located;
    std::optional<providers::ProviderCli> provider;  // recognised from the fields
    std::vector<AccountChoice> accounts;
    std::string account_label;
    std::vector<std::string> rooms;
    std::size_t room = 0;
    std::string folder;
};
struct LaunchDialogActions {
    bool launch = false;
    bool cancel = false;
    bool find_clis = false;                 // "Install / find CLIs"
    std::optional<std::size_t> quick_pick;  // into the located list
    std::optional<std::size_t> room;        // "Group"
};
LaunchDialogActions draw_launch_agent_dialog(ui::Frame& frame, const LaunchDialogModel& model);

}  // namespace vantoril::window::view

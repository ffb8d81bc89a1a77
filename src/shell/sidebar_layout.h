#pragma once
// The left sidebar laid out as lines: its frame (the scrolling list and the
// account row at its foot), and the list's rows, headings and notes top to
// bottom with their fixed heights, so that a view draws them and a test finds
// a row from the same numbers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/color.h"
#include "ui/geometry.h"
#include "shell/team_sidebar.h"

namespace vantoril::window {

inline constexpr float kSidebarMarginX = 14.0f;
inline constexpr float kSidebarMarginTop = 8.0f;
inline constexpr float kAccountRowHeight = 46.0f;
inline constexpr float kSidebarTopBandHeight = 190.0f;
inline constexpr float kSidebarEdgeBarWidth = 2.0f;

inline constexpr std::string_view kSignInRow = "Sign in to Polvane";
inline constexpr std::string_view kSignedInRow = "Your Polvane account";

struct SidebarFrame {
    ui::Rect list;     // the scroll area; rows reach kSidebarMarginX beyond it on both sides
    ui::Rect account;  // the last 46 points: a separator, then the account row
};
SidebarFrame sidebar_frame(ui::Rect sidebar);

enum class SidebarLineKind : std::uint8_t {
    Space,
    Heading,
    WorkspacesHeading,  // the heading with the workspace menu's "⋯" at its right
    Row,                // a selectable row; with a detail it has two lines
    Room,               // a room under its workspace's row
    Label,              // a line of text; with a target, clicking it opens what it names
    Note,               // grey text wrapped to the width; as tall as its text
    Agent,              // an agent's row: its robot, name and second line, see agent_row_places
    Preview,            // a session's row at full width: its text cut to one row over its second line
    HostHistory,        // the open remote workspace's History / File changes switch and what it chose;
                        // as tall as what the view draws
};

// What a click on a line selects.
enum class SidebarTarget : std::uint8_t {
    None,
    ApplicationSettings,
    ApplicationConnections,
    ReleaseNotes,  // "What's new"
    Workspace,     // id: the workspace's
    Room,          // id: its workspace's; room: the room's
    Terminal,      // id: the desk's
    Agent,         // id: the desk's
    CreateWorkspace,
    KeptAgent,     // id: the kept agent's identity
    HistoryEntry,  // id: the entry's position in the settings' session history
    SavedTerminal, // id: the saved terminal's position in the settings' profiles
    RemoteTeamMember,  // id: the row's position in the open remote workspace's team
    RemoteWorkspace,   // id: the row's position in the sidebar's remote directory
    OfflineRegistrations,  // opens or closes "Offline device registrations"
};

struct SidebarLine {
    SidebarLineKind kind = SidebarLineKind::Space;
    SidebarTarget target = SidebarTarget::None;
    std::uint64_t id = 0;  // what the target names, as above
    storage::GroupId room{};
    std::string text;
    std::string detail;  // a row's second line or a label's status
    std::string hover;   // shown while the pointer rests on the line
    ui::Color32 accent;
    bool selected = false;
    float height = 0.0f;  // notes: 0, as tall as their wrapped text
    float text_size = 14.0f;
    // A saved terminal's start-with-the-app flag: the line then ends in its
    // switch and the "×" that forgets it. An agent's row: its startup marker
    // (on: the agent loads on startup), shown for an agent with a saved profile.
    std::optional<bool> startup;
    std::uint8_t role = 0;    // an agent's robot: worker 0, room manager 1, workspace manager 2
    std::string robot;        // what the robot's look is chosen by (robot_identity); empty: the text
    bool status_dot = false;  // an agent's row: the dot of its status word (the detail)
};

inline constexpr float kSidebarRowHeight = 38.0f;
inline constexpr float kSidebarTwoLineRowHeight = 52.0f;
inline constexpr float kSidebarRoomHeight = 26.0f;
inline constexpr float kSidebarRoomIndent = 14.0f;
inline constexpr float kSidebarHeadingHeight = 18.0f;
inline constexpr float kSidebarLabelHeight = 20.0f;
inline constexpr float kSidebarLineGap = 4.0f;  // after every line but space
inline constexpr float kSidebarPreviewRowHeight = 36.0f;

// An agent's row: a frame without fill or stroke, 2 points outside it above
// and below and 8 × 7 inside, holding left to right, 8 points apart, the
// 40-point robot, the status dot of a running or stopped agent, the name over
// its second line, and the startup marker at the right end, for which the
// name keeps 26 points free.
inline constexpr float kAgentRowOuterMargin = 2.0f;
inline constexpr float kAgentRowInnerX = 8.0f;
inline constexpr float kAgentRowInnerY = 7.0f;
inline constexpr float kAgentRowSprite = 40.0f;
inline constexpr float kAgentRowSpacing = 8.0f;
inline constexpr float kAgentRowDot = 9.0f;  // the status word glyph's area
inline constexpr float kAgentRowStartupReserve = 26.0f;
inline constexpr float kAgentRowStartupSize = 20.0f;
inline constexpr float kSidebarAgentRowHeight =
    2 * kAgentRowOuterMargin + 2 * kAgentRowInnerY + kAgentRowSprite;
struct AgentRowPlaces {
    ui::Rect frame;    // the line less its outer margin
    ui::Rect sprite;   // 40 × 40
    ui::Rect dot;      // empty (no width) without a status dot
    ui::Rect text;     // from the name's left to the frame's inner right, less the marker's 26
    ui::Rect startup;  // empty without a marker
};
AgentRowPlaces agent_row_places(ui::Rect line, bool status_dot, bool startup);

// A saved terminal's two controls at its line's right end, each 20 points
// square: the start-with-the-app switch, then "×" at the very end.
inline constexpr float kSavedTerminalControlSize = 20.0f;
inline constexpr float kSavedTerminalControlGap = 4.0f;
struct SavedTerminalControls {
    ui::Rect startup;
    ui::Rect forget;
};
SavedTerminalControls saved_terminal_controls(ui::Rect line);
inline constexpr std::string_view kForgetSavedTerminalHover = "Forget saved settings; running processes are untouched";
inline constexpr std::string_view kSavedTerminalStartsHover =
    "Starts with the app, continuing its last conversation where the CLI supports it. Click to turn off.";
inline constexpr std::string_view kSavedTerminalStartHover = "Click to start this terminal with the app";

// The application rows, the workspaces with their rooms, the team of the
// selected workspace, its saved terminals, its conversation history and the
// local process note.
std::vector<SidebarLine> sidebar_lines(const TeamSidebar& sidebar);

// Each line's top below the list's top, before scrolling. A note's height
// follows its text, so the lines after the first note have no fixed top.
std::vector<std::optional<float>> sidebar_line_tops(std::span<const SidebarLine> lines);

// The first line with this target and id (and room, for rooms).
std::optional<std::size_t> find_sidebar_line(std::span<const SidebarLine> lines, SidebarTarget target,
                                             std::uint64_t id, storage::GroupId room = storage::kNoGroup);

}  // namespace vantoril::window

#pragma once
// The central area: its grid, what a page whose content is not part of this
// build shows, the Diagnostics list of a workspace's processes, the manager
// views' header and the Plugins page note; and the workspace band's title and
// the top bar's counters. Which page shows is the registry's (core/registry.h).
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "storage/settings.h"
#include "core/desk_facts.h"
#include "core/view_tabs.h"
#include "base/color.h"
#include "base/geometry.h"

namespace vantoril::window {

// ---- the page

// What a page shows when the part that fills it is absent (a stand-in, a test):
// its title and one sentence naming what it will hold.
struct EmptyState {
    std::string title;
    std::string sentence;
    bool operator==(const EmptyState&) const = default;
};

// The create-room row of the campus while "Add room" is open.
inline constexpr std::string_view kNewRoomHeading = "New room";
inline constexpr std::string_view kRoomNameHint = "Room name";
inline constexpr std::string_view kCreateRoom = "Create room";
inline constexpr std::string_view kCancel = "Cancel";

inline constexpr std::string_view kWorkspaceSettingsTitle = "Workspace settings";

inline constexpr float kPageMarginX = 14.0f;
inline constexpr float kPageMarginY = 8.0f;
inline constexpr float kGridStep = 48.0f;
inline constexpr Color32 kGridColor{0, 8, 9, 9};

// The grid fixed to the window's coordinates: lines every 48 points from the
// multiple of 48 at or before the area's left (top) edge through its right
// (bottom) edge.
std::vector<float> grid_lines(float from, float to);

// ---- the band and the top bar

// The section the band names after its tabs when it is not one of them:
// "application settings", "application connections", "plugins" or
// "diagnostics"; none for a tab's own view.
std::optional<std::string_view> section_crumb(bool settings_page_open, bool connections_page_open, CentralView view);
struct WindowState;
// "← campus": the sections close and the campus shows.
void return_to_campus(WindowState& state);
// The title bar's free area takes drags and double clicks from this width up.
inline constexpr float kTitleDragMinimumWidth = 12.0f;

struct AgentCounts {
    std::string rooms;   // "<n> rooms"
    std::string active;  // "<n> active": running agents and terminals of the workspace
    bool operator==(const AgentCounts&) const = default;
};
inline constexpr Color32 kRoomCountColor{0, 213, 230, 230};
inline constexpr Color32 kActiveCountColor{230, 67, 176, 230};
AgentCounts workspace_agent_counts(const storage::Settings& settings, std::size_t workspace,
                                   std::span<const TerminalDeskFacts> terminals, std::span<const AgentDeskFacts> agents);

// The title bar's capacity indicator: running agents and terminals across every
// workspace against the application's capacity, e.g. "3/32 active" (not clamped).
std::string application_capacity_label(std::span<const TerminalDeskFacts> terminals,
                                       std::span<const AgentDeskFacts> agents);
inline constexpr std::string_view kCapacityHover =
    "Active agents and terminals across this app; managers included. Queued launches reserve capacity.";

// ---- Diagnostics

inline constexpr std::string_view kDiagnosticsHeading = "Processes & conversations";
inline constexpr std::string_view kDiagnosticsNote =
    "Selecting a row opens that agent's inspector. Changing views does not restart processes.";

// One button of the Diagnostics list; a click selects the desk by its position
// in the whole list it comes from.
struct DiagnosticsRow {
    enum class Desk : std::uint8_t { Terminal, Agent };
    Desk desk = Desk::Terminal;
    DeskId id;
    std::string label;
    bool operator==(const DiagnosticsRow&) const = default;
};
// The workspace's terminals ("<name> · terminal · running|exited"), then its
// agents ("<name> · <provider> conversation · stopped|connected|starting").
std::vector<DiagnosticsRow> diagnostics_rows(std::span<const TerminalDeskFacts> terminals,
                                             std::span<const AgentDeskFacts> agents, storage::WorkspaceId workspace);

// The header shared by the two manager views.
struct ManagerViewHeader {
    std::optional<std::string> storage_error;  // shown in #FF8080
    bool saving = false;                       // "Saving manager state…"
    bool can_change = false;                   // editing controls enabled
    bool operator==(const ManagerViewHeader&) const = default;
};
inline constexpr std::string_view kSavingManagerState = "Saving manager state\u2026";
inline constexpr Color32 kStorageErrorColor = Color32::rgb(0xFF8080);
ManagerViewHeader manager_view_header(std::string_view storage_error, bool receipt_store_available, bool saving,
                                      bool save_pending);

// The Plugins page note for a workspace whose folder is inside WSL.
std::optional<std::string> plugins_page_note(std::optional<std::string_view> wsl_distribution);

}  // namespace vantoril::window

#pragma once
// The rows of the left sidebar, computed afresh each frame from the settings,
// the window state and the desks; the view draws them and reports clicks,
// which the actions of window_state.h and room_agents.h carry out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "manager/manager_records.h"
#include "storage/settings.h"
#include "ui/color.h"
#include "core/central_views.h"
#include "core/desk_facts.h"
#include "core/room_agents.h"
#include "core/window_state.h"

namespace vantoril::window {

inline constexpr std::string_view kApplicationSettingsRow = "Application settings";
inline constexpr std::string_view kApplicationConnectionsRow = "Application connections";
inline constexpr std::string_view kReleaseNotesRow = "What's new";
inline constexpr std::string_view kReleaseNotesBadge = "0.1.4";
inline constexpr std::string_view kWorkspacesHeading = "Workspaces";
inline constexpr std::string_view kCreateWorkspaceRow = "Create workspace";
inline constexpr std::string_view kTeamHeading = "Team";
inline constexpr std::string_view kNoAgentsNote = "No agents in this workspace yet.";
inline constexpr std::string_view kKeptNotRunning = "Saved \u00B7 Not running";
inline constexpr std::string_view kSavedTerminalHover = "Review launch settings";
inline constexpr std::string_view kHistoryHeading = "Conversation history";
inline constexpr std::string_view kHistoryNote = "Recent 64 provider sessions opened here \u00B7 independent of kept agents";
inline constexpr std::string_view kNoHistoryNote =
    "Provider sessions opened here will appear here, including temporary agents' sessions.";
inline constexpr std::string_view kLocalProcessModeHeading = "Local process mode";
inline constexpr std::string_view kLocalProcessModeNote =
    "Codex coordination is available in conversation mode. Remote/mobile and application-session tools are not "
    "connected.";

inline constexpr std::string_view kOfflineRegistrationsRow = "Offline device registrations";
inline constexpr std::string_view kOfflineRegistrationsNote =
    "Saved device profiles, including earlier test profiles. These are not extra running connections.";

// Row colours.
inline constexpr ui::Color32 kSettingsRowColor = ui::Color32::rgb(0x00EDFF);  // also "What's new" and history rows
inline constexpr ui::Color32 kConnectionsRowColor = ui::Color32::rgb(0xFF4AC4);  // also running agents and remote team rows
inline constexpr ui::Color32 kWorkspaceRowColor = ui::Color32::rgb(0x2D7AFF);
inline constexpr ui::Color32 kTerminalRowColor = ui::Color32::rgb(0xB653FF);
inline constexpr ui::Color32 kKeptRowColor = ui::Color32::rgb(0xA0A0AA);  // also grey notes

// The startup marker of an agent that has a kept record: a click asks the
// workspace to flip its start-up flag against the kept record's revision.
struct AgentStartupRequest {
    std::uint64_t agent_id = 0;
    std::uint64_t generation = 0;
    std::string expected_profile;
    bool enabled = false;
    bool operator==(const AgentStartupRequest&) const = default;
};

struct RoomRow {
    storage::GroupId id{};
    std::string name;
    bool selected = false;  // the selected room of the selected workspace
};

struct WorkspaceRow {
    storage::WorkspaceId id{};
    std::string name;
    bool selected = false;
    std::vector<RoomRow> rooms;  // in room order
};

struct TerminalRow {
    DeskId desk;
    std::string name;
    std::string_view status;  // "Running" or "Exited"
    bool selected = false;
};

// A running agent's state in the team list, the first that holds in this order.
enum class TeamAgentStatus : std::uint8_t { Stopped, Starting, Connecting, NeedsInput, Working, Ready, Setup };
TeamAgentStatus team_agent_status(const AgentDeskFacts& desk);
std::string_view team_agent_status_word(TeamAgentStatus status);

struct AgentRow {
    DeskId desk;
    std::uint64_t agent_id = 0;  // its identity; 0 while it has none
    std::string name;
    TeamAgentStatus status = TeamAgentStatus::Starting;
    std::optional<std::size_t> kept;  // its record in the settings' conversations
    AgentRole role = AgentRole::Worker;
    std::optional<AgentStartupRequest> startup;
    bool selected = false;
};

struct KeptAgentRow {
    storage::AgentId agent{};  // its kept record's agent
    std::string name;
    AgentRole role = AgentRole::Worker;
    AgentStartupRequest startup;  // what its startup marker asks
};

struct SavedTerminalRow {
    std::size_t profile = 0;  // in the settings' profiles
    std::string name;
    bool startup = false;
};

struct HistoryRow {
    std::size_t entry = 0;  // in the settings' session history
    std::string title;
    std::string second_line;  // provider · first 8 characters of the session id
    std::string hover;
};

// A row of the remote host's team, read from its workspace document.
struct RemoteTeamRow {
    std::optional<std::uint64_t> agent;
    std::optional<std::uint64_t> terminal;
    std::optional<std::uint64_t> reference;
    std::string name;    // "Agent" when absent
    std::string bubble;  // "Saved" when absent
    std::optional<std::string> kept_revision;  // the matching kept agent's revision
    bool selected = false;
    // "role" as text or as an object of one key: worker 0, room manager 1, workspace manager 2.
    std::uint8_t role = 0;
    // The matching kept agent's "profile" / "runtime" / "startup_disabled"
    // (false when missing); none without a kept agent.
    std::optional<bool> startup_disabled;
    bool operator==(const RemoteTeamRow&) const = default;
};

// A workspace of another device of the signed-in account, as discovery lists it.
struct RemoteDirectoryRow {
    std::string key;    // the workspace's row key
    std::string name;   // the workspace's display name
    std::string label;  // "{workspace} · {device}"
    std::string hover;  // "Remote device registration · Online" (or "· Offline")
    bool online = false;
    bool active = false;  // its viewer is the open one
    bool operator==(const RemoteDirectoryRow&) const = default;
};

struct TeamSidebar {
    bool settings_selected = false;
    bool connections_selected = false;
    bool release_notes_selected = false;
    std::vector<WorkspaceRow> workspaces;
    // After the workspaces: the online remote workspaces, then the others
    // under "Offline device registrations", listed while that is open.
    std::vector<RemoteDirectoryRow> remote_directory;
    bool offline_registrations_open = false;
    // The local team of the selected workspace (empty while a remote one is open).
    std::vector<TerminalRow> terminals;
    std::vector<AgentRow> agents;
    std::vector<KeptAgentRow> kept_agents;
    bool no_agents_note = false;
    std::vector<SavedTerminalRow> saved_terminals;
    std::vector<HistoryRow> history;  // newest first
    // The open remote workspace's team, from its host's document.
    std::vector<RemoteTeamRow> remote_team;
    // A remote workspace is shown: the local workspace's saved terminals,
    // history and process mode are left out with its team.
    bool remote = false;
};

struct TeamSidebarInput {
    const storage::Settings& settings;
    const WindowState& state;
    std::span<const TerminalDeskFacts> terminals;
    std::span<const AgentDeskFacts> agents;
    const manager::ManagerSnapshot& manager;
    bool remote_workspace_open = false;
    // The open remote workspace's document; null before the host sent it.
    const json::Value* remote_workspace = nullptr;
    // The agent the remote view has selected: its team row is lit.
    std::optional<std::uint64_t> remote_selected_agent;
};

// While a remote workspace is open no workspace of this window is lit and
// none lists its rooms; the team is the host's.
TeamSidebar build_team_sidebar(const TeamSidebarInput& input);

// A failure for want of a located provider program also opens the application
// settings.
bool failure_opens_application_settings(FailureCode code);

// ---- the remote host's team, read from its workspace document

std::vector<RemoteTeamRow> build_remote_team(const json::Value& document, std::optional<std::uint64_t> selected_agent);

struct SelectRemoteAgent {
    std::uint64_t agent = 0;
    bool operator==(const SelectRemoteAgent&) const = default;
};
struct SelectRemoteTerminal {
    std::uint64_t terminal = 0;
    bool operator==(const SelectRemoteTerminal&) const = default;
};
// The `saved_agent` command that brings a kept agent back on the host.
struct ResumeRemoteKeptAgent {
    std::uint64_t agent = 0;
    std::string expected_profile;
    bool operator==(const ResumeRemoteKeptAgent&) const = default;
};
using RemoteTeamClick = std::variant<std::monostate, SelectRemoteAgent, SelectRemoteTerminal, ResumeRemoteKeptAgent>;
RemoteTeamClick remote_team_click(const RemoteTeamRow& row, bool administration);
// The `agent_startup` command of a row's startup marker: it flips the kept
// agent's setting against its revision; none without a kept agent.
std::optional<AgentStartupRequest> remote_team_startup(const RemoteTeamRow& row);

// The top bar's counts of the host's workspace: its rooms, and its terminals
// and agents that have not exited.
AgentCounts remote_workspace_agent_counts(const json::Value& document);

}  // namespace vantoril::window

#pragma once
// What the window's lists read of its desks, apart from the desks themselves:
// the application object projects each agent desk and terminal desk into these
// facts once per frame. Provider names and colours by provider.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "storage/provider_account.h"
#include "storage/workspace.h"
#include "core/desk_id.h"
#include "base/color.h"
#include "base/geometry.h"

namespace vantoril::storage {
struct Settings;
}

namespace vantoril::window {

// The status of a desk's console, as its status dot and label show it.
enum class DeskStatus : std::uint8_t {
    Ready,
    Connecting,
    Working,
    TurnFinished,
    NeedsApproval,
    NeedsAttention,
    AccountLimit,
    Paused,
    Offline,
};
std::string_view desk_status_label(DeskStatus status);

struct AgentDeskFacts {
    std::string name;
    std::uint64_t agent_id = 0;  // 0 while no identity is assigned
    std::uint64_t generation = 0;
    std::uint64_t live_handle = 0;  // the running agent's handle; with agent_id its key
    storage::WorkspaceId workspace_id{};
    storage::GroupId room_id{};
    providers::ProviderCli provider = providers::ProviderCli::Codex;
    bool exited = false;
    bool closed = false;  // closed or retired
    // How far its protocol session has come (the team row's status word).
    bool has_protocol_session = false;
    bool handshake_done = false;
    bool awaiting_user = false;  // provider requests wait for the user's answer
    bool turn_active = false;
    bool has_provider_session_id = false;
    // The live Codex thread id, else the live ACP session id, else the saved one.
    std::optional<std::string> provider_session_id;
    // Its console (the room summaries).
    DeskStatus console_status = DeskStatus::Ready;
    bool busy = false;  // queued input or a turn in flight
    // False while a requested model waits for the provider's confirmation.
    bool model_confirmed = true;
    std::string model_label;
    std::string effort_label;
    std::string activity;
    std::string initial_instruction;
    bool edits_allowed = false;
    bool coordination = false;  // it was given the workspace coordination tools
    // Usage as the provider reports it (the hover card's gauges).
    std::optional<std::uint64_t> context_used, context_window;
    std::optional<double> context_percent;
    std::optional<double> latest_credits;
    json::Value rate_limits;
    bool provider_limited = false;
    DeskId desk;  // the window's key of the desk
};

struct TerminalDeskFacts {
    std::string name;
    storage::WorkspaceId workspace_id{};
    storage::GroupId room_id{};
    bool exited = false;
    std::uint64_t terminal_id = 0;  // the id remote viewers name it by
    std::string activity;
    // The program and arguments as last started, and its exit report once it ended.
    std::string executable;
    std::vector<std::string> arguments;
    std::optional<std::string> exit_report;
    DeskId desk;  // the window's key of the desk
    std::optional<providers::ProviderCli> provider;  // the CLI it runs; none: a plain program
};

// A terminal start handed to its worker and not yet a desk.
struct PendingStartFacts {
    storage::WorkspaceId workspace_id{};
    storage::GroupId room_id{};
    std::string name;  // the desk's name once it starts
};

// What the room and workspace actions read of the desks.
struct DeskLists {
    std::span<const TerminalDeskFacts> terminals;
    std::span<const AgentDeskFacts> agents;
    std::span<const PendingStartFacts> pending_starts;
};

// Keeps the desk lists right after deletions.
class DeskUpkeep {
public:
    virtual ~DeskUpkeep() = default;
    // The deleted room's desks move to `first_room`, the workspace's first room now.
    virtual void room_deleted(storage::WorkspaceId workspace, storage::GroupId room, storage::GroupId first_room) = 0;
    // Drops the (stopped) desks of the workspace.
    virtual void workspace_deleted(storage::WorkspaceId workspace) = 0;
    // Brings the settings' records of every agent, in list order, up to date
    // with its session and session file.
    virtual void refresh_agent_records(storage::Settings& settings) = 0;
};

// Capacity of the window: running terminal desks, pending starts and agents
// that have not exited count as active.
inline constexpr std::size_t kMaxActiveProcesses = 32;
// The position of the desk in a list of facts; none once it is gone.
template <class FactsList>
std::optional<std::size_t> desk_position(const FactsList& desks, DeskId desk) {
    for (std::size_t i = 0; i < desks.size(); ++i)
        if (desks[i].desk == desk) return i;
    return std::nullopt;
}

// "Codex", "Kiro", "Cursor", "OpenCode", "Claude".
std::string_view provider_short_name(providers::ProviderCli provider);
// "Codex", "Kiro CLI", "Cursor", "OpenCode", "Claude Code".
std::string_view provider_display_name(providers::ProviderCli provider);
// By display name, compared exactly; muted grey for any other name.
Color32 provider_accent_color(std::string_view display_name);

// Whether the desk sits in the room at position `room` of the workspace.
template <class Desk>
bool desk_in_room(const Desk& desk, const storage::Workspace& workspace, std::size_t room) {
    return desk.workspace_id == workspace.id && room < workspace.group_ids.size() &&
           desk.room_id == workspace.group_ids[room];
}

// Removes every desk of the workspace, keeping the order of the rest.
template <class Desk>
void remove_workspace_desks(std::vector<Desk>& desks, storage::WorkspaceId workspace) {
    std::erase_if(desks, [&](const Desk& d) { return d.workspace_id == workspace; });
}

}  // namespace vantoril::window

#pragma once
// The host's view of one shared workspace as a viewer reads it (its rooms,
// terminals, located providers and whether remote administration is on).
#include <array>
#include <map>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "json/value.h"
#include "providers/locate.h"
#include "storage/settings.h"
#include "core/campus_rows.h"
#include "core/desk_facts.h"
#include "commands/workspace_commands.h"
#include "workspace_net/agent_summary.h"
#include "workspace_net/remote_actions.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {

// The workspace record as a viewer is shown it: every plugin's arguments and
// environment emptied.
storage::Workspace redacted_workspace(const storage::Workspace& workspace);

// The plugins that show a tab, by id and name.
std::vector<workspace_net::WorkspacePluginTab> list_host_plugins_json(const storage::Workspace& ws);
// The workspace's terminal desks; a room it no longer has is none.
std::vector<workspace_net::WorkspaceTerminal> list_host_terminals_json(std::span<const TerminalDeskFacts> terminals,
                                                                       const storage::Workspace& ws);
// `located`: the command of each provider CLI in catalogue order, none when
// not located. A provider entry names the provider by its id, never by the
// host's path: the host resolves the program when a viewer launches one.
// `provider_documents`: each agent's provider document, by agent position (null when none).
// The campus and history lists are the host's to add (add_workspace_view_lists).
workspace_net::WorkspaceDocument build_remote_workspace_view(const storage::Settings& settings, std::size_t workspace,
                                                             std::span<const TerminalDeskFacts> terminals,
                                                             std::span<const AgentDeskFacts> agents,
                                                             std::span<const json::Value> provider_documents,
                                                             const providers::LocatedClis& located);

// The terminals of a view: (terminal id, name, room id), in document order. A
// terminal without a "name" text is "Terminal".
struct RemoteTerminalRow {
    std::uint64_t terminal = 0;
    std::string name;
    std::optional<std::uint64_t> room;  // none when the host gives no room
    bool exited = false;
    bool operator==(const RemoteTerminalRow&) const = default;
};
std::vector<RemoteTerminalRow> remote_terminal_rows(const json::Value& document);

// The agents of a view, with the provider document each carries.
struct RemoteAgentRow {
    std::uint64_t agent = 0;
    std::uint64_t generation = 0;
    std::string name;
    std::string provider;  // "Codex", "Kiro", ...
    const json::Value* provider_document = nullptr;
    std::uint64_t room = 0;  // the room's id; 0 when the host names none
    bool exited = false;
};
std::vector<RemoteAgentRow> remote_agent_rows(const json::Value& document);

// The host's saved terminal profiles ("terminal_profiles"): each entry's
// profile as it reads (an entry whose profile does not read is left out) and
// its revision when that is a text.
struct HostTerminalProfile {
    storage::LaunchProfile profile;
    std::optional<std::string> revision;
    bool operator==(const HostTerminalProfile&) const = default;
};
std::vector<HostTerminalProfile> host_terminal_profiles(const json::Value& document);
// The launch-on-host form filled from a profile: its arguments as a JSON
// array, its room the workspace's group id at the profile's room position
// (none when that is not a non-negative integer).
struct HostLaunchForm {
    std::string name;
    std::string executable;
    std::string arguments;
    std::optional<std::uint64_t> room;
    bool operator==(const HostLaunchForm&) const = default;
};
HostLaunchForm host_launch_form(const storage::LaunchProfile& profile, const json::Value& document);
inline constexpr std::string_view kForgetHostProfileHover = "Forget saved settings; running processes are untouched";
inline constexpr std::string_view kHostProfileStartsHover =
    "Starts with the app, continuing its last conversation where the CLI supports it. Click to turn off.";
inline constexpr std::string_view kHostProfileStartHover = "Click to start this terminal with the app";
inline constexpr std::string_view kHostStartupChangedOnHost = "Start-with-the-app is changed on the host, in its sidebar";

// What the campus draws of a view: the rooms of its workspace record (paired
// by position up to the shorter of ids and names; none when the record does
// not read), their desks and arrangement, and each
// room's roster: terminals by the host's terminal id, then agents by their
// identity.
struct RemoteCampus {
    std::vector<std::uint64_t> group_ids;
    std::vector<std::string> room_names;
    std::vector<std::uint64_t> seats;
    std::map<std::uint64_t, storage::RoomFrame> room_frames;
    campus::Rosters rosters;
};
RemoteCampus read_remote_campus(const json::Value& document);

// The summaries of the campus's agents (key `campus`), by agent identity.
std::map<std::uint64_t, workspace_net::AgentSummary> campus_agent_summaries(const json::Value& document);
// The hover card's runtime grid, tasks, context and limits from a summary.
void apply_agent_summary(campus::CampusAgentRow& row, const workspace_net::AgentSummary& summary);

}  // namespace vantoril::window

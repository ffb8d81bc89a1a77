/*
 * Computes the sidebar's rows as plain values and turns clicks on remote rows into requests,
 * drawing nothing itself. build_team_sidebar lists the workspaces, then takes one of two paths:
 * the local team from settings and desk facts, or the remote team from the host's JSON document.
 * Local rows carry positions in the settings' vectors, so those hold only while the vectors stay
 * unchanged. The JSON readers treat a member of the wrong kind like a missing one. Remote rows
 * copy what they need, so remote_team_click and remote_team_startup work from the row alone.
 */
#include "shell/team_sidebar.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"

#include "storage/settings_json.h"
#include "storage/workspace_operations.h"
#include "commands/record_revisions.h"
#include "commands/workspace_document_rows.h"
#include "core/agent_rows.h"
#include "core/text_fit.h"

namespace vantoril::window {

// An earlier test hides the later ones: a desk that waits for the user in the middle of a turn
// shows NeedsInput, not Working, and an exited one shows Stopped whatever its other flags say.
TeamAgentStatus team_agent_status(const AgentDeskFacts& desk) {
    if (desk.exited) return TeamAgentStatus::Stopped;
    if (!desk.has_protocol_session) return TeamAgentStatus::Starting;
    if (!desk.handshake_done) return TeamAgentStatus::Connecting;
    if (desk.awaiting_user) return TeamAgentStatus::NeedsInput;
    if (desk.turn_active) return TeamAgentStatus::Working;
    return desk.has_provider_session_id ? TeamAgentStatus::Ready : TeamAgentStatus::Setup;
}

std::string_view team_agent_status_word(TeamAgentStatus status) {
    switch (status) {
    case TeamAgentStatus::Stopped: return "Stopped";
    case TeamAgentStatus::Starting: return "Starting";
    case TeamAgentStatus::Connecting: return "Connecting";
    case TeamAgentStatus::NeedsInput: return "Needs input";
    case TeamAgentStatus::Working: return "Working";
    case TeamAgentStatus::Ready: return "Ready";
    case TeamAgentStatus::Setup: return "Setup";
    }
    return "";
}

namespace {

std::optional<std::size_t> kept_record_of(const storage::Settings& settings, std::uint64_t agent_id) {
    // Zero stands for no identity yet, so it must not match a record that also holds 0.
    if (agent_id == 0) return std::nullopt;
    for (std::size_t i = 0; i < settings.conversations.size(); ++i)
        if (settings.conversations[i].agent_id == agent_id) return i;
    return std::nullopt;
}

void add_local_team(const TeamSidebarInput& in, TeamSidebar& out) {
    const std::size_t selected = selected_workspace_index(in.state, in.settings);
    if (selected >= in.settings.workspaces.size()) return;
    const storage::Workspace& workspace = in.settings.workspaces[selected];

    for (const TerminalDeskFacts& t : in.terminals) {
        if (t.workspace_id != workspace.id) continue;
        out.terminals.push_back({t.desk, t.name, t.exited ? "Exited" : "Running", in.state.selected_terminal == t.desk});
    }

    for (const AgentDeskFacts& a : in.agents) {
        if (a.workspace_id != workspace.id) continue;
        AgentRow row;
        row.desk = a.desk;
        row.agent_id = a.agent_id;
        row.name = a.name;
        row.kept = kept_record_of(in.settings, a.agent_id);
        // A room the workspace does not have is looked up as kNoGroup instead of by that id.
        const storage::GroupId room_id = storage::room_position(workspace, a.room_id) ? a.room_id : storage::kNoGroup;
        const manager::ManagerRecord* record = find_agent_manager_record(in.manager, a.agent_id, workspace.id, room_id);
        row.role = agent_role_of(record);
        row.status = team_agent_status(a);
        if (row.kept) {
            const storage::ConversationProfile& kept = in.settings.conversations[*row.kept];
            // A click flips the flag: enabling asks for what is now disabled.
            row.startup = AgentStartupRequest{a.agent_id, a.generation, conversation_profile_json_digest_hex(kept),
                                              kept.runtime.startup_disabled};
        }
        row.selected = in.state.selected_agent == a.desk;
        out.agents.push_back(std::move(row));
    }

    for (const storage::ConversationProfile& c : in.settings.conversations) {
        if (c.workspace_id != workspace.id.value()) continue;
        // An exited desk counts here too, since in this workspace its agent already has a Stopped
        // row above. Desks of other workspaces are searched as well, so an agent with a desk there
        // is left out.
        bool running = std::any_of(in.agents.begin(), in.agents.end(),
                                   [&](const AgentDeskFacts& a) { return a.agent_id == c.agent_id; });
        if (running) continue;
        const manager::ManagerRecord* record = find_agent_manager_record(in.manager, c.agent_id, workspace.id, storage::GroupId{c.group_id});
        out.kept_agents.push_back({storage::AgentId{c.agent_id}, c.name, agent_role_of(record),
                                   AgentStartupRequest{c.agent_id, 0, conversation_profile_json_digest_hex(c), c.runtime.startup_disabled}});
    }
    out.no_agents_note = out.terminals.empty() && out.agents.empty() && out.kept_agents.empty();

    for (std::size_t i = 0; i < in.settings.profiles.size(); ++i) {
        const storage::LaunchProfile& p = in.settings.profiles[i];
        // Profiles name their workspace by position, not by id. The row keeps the profile's own
        // index: if profiles 0 and 2 match, the rows hold 0 and 2.
        if (p.workspace == selected) out.saved_terminals.push_back({i, p.name, p.startup});
    }

    // The test comes before the decrement, so the unsigned index cannot wrap in the body: three
    // entries give 2, 1, 0, and an empty history gives no pass.
    for (std::size_t i = in.settings.session_history.size(); i-- > 0;) {
        const storage::ProviderSessionRecord& h = in.settings.session_history[i];
        if (h.workspace_id != workspace.id.value()) continue;
        HistoryRow row;
        row.entry = i;
        row.title = h.label;
        row.second_line = std::string(provider_display_name(h.provider)) + " \u00B7 " +
                          std::string(first_chars(h.session_id, 8));
        row.hover = session_history_hover(h.session_id);
        out.history.push_back(std::move(row));
    }
}

}  // namespace

TeamSidebar build_team_sidebar(const TeamSidebarInput& in) {
    TeamSidebar out;
    // The page shows the host's workspace: none of this window's own is lit.
    out.settings_selected = in.state.settings_page_open && !in.remote_workspace_open;
    out.connections_selected = in.state.connections_page_open && !in.remote_workspace_open;
    out.release_notes_selected = in.state.release_notes_open && !in.remote_workspace_open;
    const std::size_t selected_workspace = selected_workspace_index(in.state, in.settings);
    const std::size_t selected_room = selected_room_index(in.state, in.settings);
    for (std::size_t i = 0; i < in.settings.workspaces.size(); ++i) {
        const storage::Workspace& workspace = in.settings.workspaces[i];
        // The settings page takes the light off the workspace, and so off its room too, because
        // the rooms test row.selected.
        WorkspaceRow row{workspace.id, workspace.name,
                         i == selected_workspace && !in.state.settings_page_open && !in.remote_workspace_open, {}};
        for (std::size_t r = 0; r < workspace.groups.size() && !in.remote_workspace_open; ++r) {
            // Room names decide how many rows there are; a name without an id gets kNoGroup, as
            // the third of three names does when there are two ids.
            const storage::GroupId id = r < workspace.group_ids.size() ? workspace.group_ids[r] : storage::kNoGroup;
            row.rooms.push_back({id, workspace.groups[r], row.selected && r == selected_room});
        }
        out.workspaces.push_back(std::move(row));
    }
    out.remote = in.remote_workspace_open;
    if (!in.remote_workspace_open) add_local_team(in, out);
    else if (in.remote_workspace) out.remote_team = build_remote_team(*in.remote_workspace, in.remote_selected_agent);
    return out;
}

bool failure_opens_application_settings(FailureCode code) { return code == FailureCode::provider_cli_missing; }

namespace {

std::optional<std::uint64_t> unsigned_member(const json::Value& object, std::string_view key) {
    const json::Value* v = object.find(key);
    if (!v || v->kind() != json::Kind::Unsigned) return std::nullopt;
    return v->as_u64();
}

// An empty string in the document is kept; the fallback covers a missing member or another kind.
std::string string_member(const json::Value& object, std::string_view key, std::string_view fallback) {
    const json::Value* v = object.find(key);
    return v && v->is_string() ? v->as_string() : std::string(fallback);
}

// The pointer leads into the document and is good only while that lives unchanged.
const json::Array* array_member(const json::Value& object, std::string_view key) {
    const json::Value* v = object.find(key);
    return v && v->is_array() ? &v->as_array() : nullptr;
}

// Tells two cases apart: nullopt means no kept agent matches, an empty string means one matches
// but has no text revision. build_remote_team takes presence alone as being kept.
std::optional<std::string> kept_revision(const json::Value& document, std::uint64_t agent) {
    const json::Array* kept = array_member(document, "kept_agents");
    if (!kept) return std::nullopt;
    for (const json::Value& element : *kept) {
        const json::Value* profile = element.find("profile");
        // A profile without an agent_id yields nullopt, which equals no number, so it is skipped.
        if (!profile || unsigned_member(*profile, "agent_id") != agent) continue;
        const json::Value* revision = element.find("revision");
        return revision && revision->is_string() ? revision->as_string() : std::string();
    }
    return std::nullopt;
}

// Takes the first match, as kept_revision does, so that revision and profile come from the same
// element.
const json::Value* kept_profile(const json::Value& document, std::uint64_t agent) {
    const json::Array* kept = array_member(document, "kept_agents");
    if (!kept) return nullptr;
    for (const json::Value& element : *kept) {
        const json::Value* profile = element.find("profile");
        if (profile && unsigned_member(*profile, "agent_id") == agent) return profile;
    }
    return nullptr;
}

bool kept_startup_disabled(const json::Value& document, std::uint64_t agent) {
    const json::Value* profile = kept_profile(document, agent);
    const json::Value* runtime = profile ? profile->find("runtime") : nullptr;
    const json::Value* disabled = runtime && runtime->is_object() ? runtime->find("startup_disabled") : nullptr;
    return disabled && disabled->is_bool() && disabled->as_bool();
}

// "GroupManager" or {"GroupManager": ...}; anything else is a worker.
std::uint8_t remote_role(const json::Value* role) {
    // The view points into the document's own strings. An object of two keys leaves it empty,
    // which gives 0.
    std::string_view word;
    if (role && role->is_string()) word = role->as_string();
    else if (role && role->is_object() && role->as_object().size() == 1) word = role->as_object().begin()->first;
    if (word == "GroupManager") return 1;
    if (word == "WorkspaceManager") return 2;
    return 0;
}

}  // namespace

// Flattens campus, an array of rooms that are arrays of entries, in document order; the rows do
// not keep the room they came from.
std::vector<RemoteTeamRow> build_remote_team(const json::Value& document, std::optional<std::uint64_t> selected_agent) {
    std::vector<RemoteTeamRow> out;
    const json::Array* campus = array_member(document, "campus");
    if (!campus) return out;
    for (const json::Value& room : *campus) {
        if (!room.is_array()) continue;
        for (const json::Value& entry : room.as_array()) {
            RemoteTeamRow row;
            row.agent = unsigned_member(entry, "agent");
            row.terminal = unsigned_member(entry, "terminal");
            row.reference = unsigned_member(entry, "id");
            row.name = string_member(entry, "name", "Agent");
            row.bubble = string_member(entry, "bubble", "Saved");
            row.role = remote_role(entry.find("role"));
            if (row.agent) {
                row.kept_revision = kept_revision(document, *row.agent);
                // Set together with kept_revision, so a row has both or neither.
                if (row.kept_revision) row.startup_disabled = kept_startup_disabled(document, *row.agent);
            }
            // Two empty optionals compare equal, so without has_value a terminal's row would be
            // lit while no agent is selected.
            row.selected = row.agent.has_value() && row.agent == selected_agent;
            out.push_back(std::move(row));
        }
    }
    return out;
}

RemoteTeamClick remote_team_click(const RemoteTeamRow& row, bool administration) {
    // A row without a reference is treated as not saved; with both ids set the agent wins over the
    // terminal.
    if (!row.reference || read_campus_entry_reference(*row.reference).kind != CampusEntryKind::SavedAgent) {
        if (row.agent) return SelectRemoteAgent{*row.agent};
        if (row.terminal) return SelectRemoteTerminal{*row.terminal};
        return std::monostate{};
    }
    // A saved agent's row does not fall back to selecting: without administration, the id or the
    // revision, the click does nothing. An empty revision still counts as present.
    if (!administration || !row.agent || !row.kept_revision) return std::monostate{};
    return ResumeRemoteKeptAgent{*row.agent, *row.kept_revision};
}

std::optional<AgentStartupRequest> remote_team_startup(const RemoteTeamRow& row) {
    if (!row.agent || !row.kept_revision || !row.startup_disabled) return std::nullopt;
    // The flag passes uninverted: startup_disabled true becomes enabled true, which asks to turn
    // start-up on.
    return AgentStartupRequest{*row.agent, 0, *row.kept_revision, *row.startup_disabled};
}

AgentCounts remote_workspace_agent_counts(const json::Value& document) {
    std::size_t rooms = 0, active = 0;
    if (const json::Value* workspace = document.find("workspace"); workspace && workspace->is_object())
        if (const json::Array* groups = array_member(*workspace, "groups")) rooms = groups->size();
    for (std::string_view list : {"terminals", "agents"})
        if (const json::Array* desks = array_member(document, list))
            for (const json::Value& desk : *desks) {
                const json::Value* exited = desk.is_object() ? desk.find("exited") : nullptr;
                // The bool adds 0 or 1. An object counts unless its exited is true: {exited:
                // true}, {exited: false}, {} and the bare number 7 together give 2.
                active += desk.is_object() && !(exited && exited->is_bool() && exited->as_bool());
            }
    return {fmt::format("{} rooms", rooms), fmt::format("{} active", active)};
}

}  // namespace vantoril::window
